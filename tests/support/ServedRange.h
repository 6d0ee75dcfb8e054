#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "DownloadRange.h"
#include "HttpClient.h"
#include "LoopbackServer.h"
#include "RecordingWindow.h"

namespace orrindale::test {

// The core's run against a loopback host that answers by appid, with a
// window that records every operation: a base for the fixtures of the core's
// tests, which set the window's folder.
class ServedRange {
protected:
    using Reply = LoopbackServer::Reply;

    // Serves replies by appid; any other appid answers 404.
    void Serve(std::map<int, Reply> replies)
    {
        server_ = std::make_unique<LoopbackServer>([replies = std::move(replies), this](const auto& request) {
            const int appid = LoopbackServer::AppidOf(request.path);
            if (onRequest_)
                onRequest_(appid);
            const auto it = replies.find(appid);
            return it != replies.end() ? it->second : Reply::Http(404, "not here");
        });
        client_ = std::make_unique<HttpClient>(HttpClient::Endpoint{"127.0.0.1", server_->Port()});
    }

    void Run(std::int32_t from, std::int32_t to)
    {
        window_.from = from;
        window_.to = to;
        DownloadRange(window_, *client_);
    }

    RecordingWindow window_;
    std::function<void(int appid)> onRequest_;  // called on the server's thread as each request arrives
    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace orrindale::test
