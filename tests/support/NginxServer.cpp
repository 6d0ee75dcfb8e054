/*
 * Runs a real nginx for a test out of a temporary folder and reads back what it logged. The
 * constructor makes the folder, then picks a free port, writes a configuration for it and starts
 * the process, again with another port when the first turns out to be taken. Startup is followed
 * through files in that folder: the pid file tells success, the error log tells a port conflict.
 * The process id is the shared state: it is positive only while there is a child to end, which
 * lets the constructor's failure path, the destructor and a test all call Stop. Logs must be read
 * before the destructor removes the folder.
 */
#include "NginxServer.h"

#include "Loopback.h"
#include "Process.h"
#include "StoreAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace orrindale::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long nginx may take to come up, and to go down before it is killed.
constexpr auto kStartLimit = 10s;
// Also bounds the wait after the SIGKILL of an attempt whose port was taken.
constexpr auto kStopLimit = 5s;
// Ports tried before giving up: another process may take a free port between
// our look and nginx's bind.
constexpr int kPortAttempts = 20;

// A port on 127.0.0.1 that nothing listens on at this moment.
std::uint16_t FreePort()
{
    // The socket is closed at once and only its port number is kept, so the port is free again for
    // nginx to bind.
    std::uint16_t port = 0;
    ::close(BindLoopback(0, false, port));
    return port;
}

// A quoted string for nginx's configuration.
std::string Quoted(const fs::path& path)
{
    std::string quoted = "\"";
    for (const char c : path.string()) {
        // Quotes and backslashes get a backslash in front, so that they can't end the string
        // early: a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab, tab is npos and the count is huge; substr cuts it at the end of
        // the line. Empty fields are kept: "a", two tabs and "b" give "a", "" and "b".
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

fs::path NginxExecutable()
{
    if (const char* path = std::getenv("PATH")) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            // An empty entry in PATH stands for the current folder.
            const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "nginx";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    if (::access("/usr/sbin/nginx", X_OK) == 0)
        return "/usr/sbin/nginx";
    throw std::runtime_error("nginx is not installed (tools/setup.sh installs it)");
}

NginxServer::NginxServer(Options options) : options_(std::move(options))
{
    // mkdtemp replaces the six X's in place, hence a writable string that holds the folder's name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "orrindale-nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw SystemError("mkdtemp");
    prefix_ = pattern;
    try {
        root_ = options_.root.empty() ? prefix_ / "html" : options_.root;
        fs::create_directories(root_);
        fs::create_directories(prefix_ / "temp");
        // Only a taken port leads to another round; any other failure leaves TryStart as an
        // exception and ends the loop.
        for (int attempt = 0; attempt < kPortAttempts; ++attempt)
            if (TryStart(FreePort()))
                return;
        throw std::runtime_error("nginx found no free port:\n" + ErrorLog());
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the process and
        // the folder are cleaned up here. The exception already carries the log's text, which goes
        // with the folder.
        Stop();
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
        throw;
    }
}

NginxServer::~NginxServer()
{
    // The process ends first, so that it no longer writes into the folder being removed.
    Stop();
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
}

std::string NginxServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::ExactLocation(std::int64_t appid, std::string_view directives)
{
    return "location = " + store::HeaderPath(appid) + " { " + std::string(directives) + " }\n";
}

std::string NginxServer::Configuration(std::uint16_t port) const
{
    const fs::path temp = prefix_ / "temp";
    std::ostringstream conf;
    // Without a daemon or a master process, the child that StartProcess returns is the one that
    // serves: its pid is the one in the pid file, and signals and waitpid reach it directly.
    conf << "# One foreground process; everything it writes stays in its prefix.\n"
            "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
         << "pid " << Quoted(prefix_ / "nginx.pid") << ";\n"
         << "error_log " << Quoted(prefix_ / "error.log") << " warn;\n"
         << "events { worker_connections 256; }\n"
            "http {\n"
         << "    client_body_temp_path " << Quoted(temp / "client_body") << ";\n"
         << "    proxy_temp_path " << Quoted(temp / "proxy") << ";\n"
         << "    fastcgi_temp_path " << Quoted(temp / "fastcgi") << ";\n"
         << "    uwsgi_temp_path " << Quoted(temp / "uwsgi") << ";\n"
         << "    scgi_temp_path " << Quoted(temp / "scgi")
         << ";\n"
            "    types { image/jpeg jpg; }\n"
            "    default_type application/octet-stream;\n"
            "    sendfile on;\n"
            "    tcp_nodelay on;\n"
            "    # A missing file is an answer here, not a fault worth an error log line.\n"
            "    log_not_found off;\n"
            "    # A run may send a million requests over one connection.\n"
            "    keepalive_requests 1000000;\n"
            "    keepalive_timeout 600s;\n"
            "    log_format orrindale escape=default\n"
            "        '$connection\\t$connection_requests\\t$request\\t$http_host\\t$http_accept\\t'\n"
            "        '$http_user_agent\\t$http_cookie\\t$http_connection\\t$http_accept_encoding\\t'\n"
            "        '$http_range\\t$http_content_length\\t$status\\t$request_length\\t$body_bytes_sent';\n";
    if (options_.accessLog)
        conf << "    access_log " << Quoted(prefix_ / "access.log") << " orrindale;\n";
    else
        conf << "    access_log off;\n";
    // The caller's directives go in as they are, so they must be complete nginx syntax, each ended
    // by its semicolon or brace.
    conf << "    server {\n"
         << "        listen 127.0.0.1:" << port << ";\n"
         << "        server_name _;\n"
         << "        root " << Quoted(root_) << ";\n"
         << options_.serverDirectives << "\n"
         << "    }\n"
            "}\n";
    return conf.str();
}

bool NginxServer::TryStart(std::uint16_t port)
{
    const fs::path conf = prefix_ / "nginx.conf";
    const fs::path pidFile = prefix_ / "nginx.pid";
    const fs::path errorLog = prefix_ / "error.log";
    const fs::path output = prefix_ / "output.log";
    {
        std::ofstream out(conf, std::ios::binary | std::ios::trunc);
        out << Configuration(port);
        // Flushed before the check, so that a failed write shows here and not as a puzzling nginx
        // error.
        if (!out.flush())
            throw std::runtime_error("cannot write " + conf.string());
    }
    // Files left by an earlier attempt would mislead the loop below: an old "Address already in
    // use" would condemn the new port as well.
    fs::remove(pidFile);
    fs::remove(errorLog);

    // The -e option sends errors to the same file even before the configuration has been read.
    pid_ = StartProcess(
        {NginxExecutable().string(), "-p", prefix_.string() + "/", "-c", conf.string(), "-e", errorLog.string()},
        output);

    // nginx writes its pid file once its listening socket is bound.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be given to another process; forgetting
            // it keeps Stop from signalling that one.
            pid_ = -1;
            const std::string log = ErrorLog();
            if (log.find("Address already in use") != std::string::npos)
                return false;
            const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                      : "signal " + std::to_string(WTERMSIG(status));
            throw std::runtime_error("nginx did not start (" + how + "):\n" + log);
        }
        // The whole content must match, newline included: for pid 4321, a half-written "43"
        // doesn't count as started.
        if (ReadWhole(pidFile) == std::to_string(pid_) + "\n") {
            port_ = port;
            return true;
        }
        // nginx retries a taken port for seconds before it gives up: don't wait.
        if (ReadWhole(errorLog).find("Address already in use") != std::string::npos) {
            EndProcess(pid_, SIGKILL, kStopLimit);
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Read before Stop, so that the message shows nginx as it hung, without lines from the
    // shutdown.
    const std::string log = ErrorLog();
    Stop();
    throw std::runtime_error("nginx did not come up in time:\n" + log);
}

void NginxServer::Stop()
{
    // Besides a child already ended, this keeps 0 and -1 away from kill, which takes them for
    // groups of processes.
    if (pid_ <= 0)
        return;
    // SIGQUIT: graceful shutdown, idle keep-alive connections closed at once.
    EndProcess(pid_, SIGQUIT, kStopLimit);
    pid_ = -1;
}

std::vector<AccessRecord> NginxServer::AccessLog() const
{
    std::vector<AccessRecord> records;
    // With no access log file the stream fails to open and the result is an empty list.
    std::ifstream in(prefix_ / "access.log");
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitTabs(line);
        // One field for each variable of log_format in Configuration, in the same order; a change
        // there needs one here. nginx escapes control characters in values, so a tab inside a
        // header can't add a field.
        if (f.size() != 14)
            throw std::runtime_error("unexpected access log line: " + line);
        AccessRecord r;
        r.connection = std::stoll(f[0]);
        r.connectionRequests = std::stoi(f[1]);
        r.request = f[2];
        r.host = f[3];
        r.accept = f[4];
        r.userAgent = f[5];
        r.cookie = f[6];
        r.connectionHeader = f[7];
        r.acceptEncoding = f[8];
        r.range = f[9];
        r.contentLength = f[10];
        r.status = std::stoi(f[11]);
        r.requestLength = std::stoll(f[12]);
        r.bodyBytesSent = std::stoll(f[13]);
        records.push_back(std::move(r));
    }
    return records;
}

std::string NginxServer::ErrorLog() const
{
    // The process's own output follows the error log, for messages that never reached the log
    // file.
    return ReadWhole(prefix_ / "error.log") + ReadWhole(prefix_ / "output.log");
}

}  // namespace orrindale::test
