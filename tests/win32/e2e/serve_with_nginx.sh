#!/usr/bin/env bash
# The image host for the Win32 program's whole runs: a real nginx on
# 127.0.0.1, on the Linux side of wine, with a configuration and a site of its
# own in FOLDER.
#   serve_with_nginx.sh FOLDER start   makes the site, starts nginx on a free
#                                      port and writes the port to FOLDER/port
#   serve_with_nginx.sh FOLDER stop    ends nginx (its logs stay in FOLDER)
# FOLDER/site.tsv lists what the site answers, one appid a line:
#   appid <tab> status <tab> what (picture, cookie, closes or status)
#   <tab> whether nginx closes the connection after it (1 or 0)
# appids it does not list have no file: nginx answers 404. Each picture is
# FOLDER/html/v/gfx/apps/<appid>/header.jpg, made by the JPEG tools' cjpeg.
set -euo pipefail
folder=$1
action=$2

# The cookie that the site sets for the whole host.
cookie="e2e=orrindale-7"

stop() {
  [[ -s $folder/nginx.pid ]] || return 0
  local pid
  pid=$(cat "$folder/nginx.pid")
  # SIGQUIT: a graceful end, the idle keep-alive connections closed at once.
  kill -QUIT "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

if [[ $action == stop ]]; then
  stop
  rm -f "$folder/nginx.pid"
  exit 0
fi

for tool in cjpeg python3; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: tools/setup.sh test installs it" >&2
    exit 1
  }
done
nginx=$(PATH=$PATH:/usr/sbin command -v nginx) || {
  echo "nginx is missing: tools/setup.sh test installs it" >&2
  exit 1
}

stop
rm -rf "$folder"
mkdir -p "$folder/html" "$folder/temp" "$folder/saved"

# Every kind of answer, pictures next to each other and next to failures:
# appid, status, what; progressive pictures are marked p.
site=(
  "300 200 picture" "302 200 picture p" "303 400 status" "304 200 picture"
  "305 403 status" "306 500 status" "307 200 picture p" "308 503 status"
  "309 301 status" "310 302 status" "311 200 cookie" "313 200 closes p"
  "314 200 picture" "317 200 picture p" "318 200 picture" "320 200 picture p"
  "323 200 picture" "324 200 picture p" "326 200 picture" "328 200 picture p"
)

locations=""
: >"$folder/site.tsv"
for entry in "${site[@]}"; do
  read -r appid status what progressive <<<"$entry"
  path=/v/gfx/apps/$appid/header.jpg
  closes=0
  case $what in
    cookie) locations+="location = $path { add_header Set-Cookie \"$cookie; Path=/\"; }"$'\n' ;;
    closes)
      locations+="location = $path { keepalive_timeout 0; }"$'\n'
      closes=1
      ;;
    status)
      if [[ $status == 301 || $status == 302 ]]; then
        locations+="location = $path { return $status /v/gfx/apps/300/header.jpg; }"$'\n'
      else
        locations+="location = $path { return $status; }"$'\n'
      fi
      # nginx sends its own 400 and 500 pages with "Connection: close".
      [[ $status == 400 || $status == 500 ]] && closes=1
      ;;
  esac
  printf '%s\t%s\t%s\t%s\n' "$appid" "$status" "$what" "$closes" >>"$folder/site.tsv"
  [[ $what == status ]] && continue

  # A header picture's size, its colours and grain of the appid's own, so
  # that no two files are alike.
  mkdir -p "$folder/html/v/gfx/apps/$appid"
  python3 - "$folder/source.ppm" "$appid" <<'PY'
import sys
width, height, seed = 460, 215, int(sys.argv[2])
rows = [b"P6\n%d %d\n255\n" % (width, height)]
for y in range(height):
    rows.append(bytes(v for x in range(width)
                      for v in ((x + seed) & 0xFF, (y * 255 // height) ^ (seed & 0x3F),
                                (x * 7 + y * 13 + seed * (x ^ y)) & 0xFF)))
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(rows))
PY
  options=(-quality 85)
  [[ ${progressive-} == p ]] && options+=(-progressive)
  cjpeg "${options[@]}" -outfile "$folder/html/v/gfx/apps/$appid/header.jpg" "$folder/source.ppm"
  unset progressive
done
rm -f "$folder/source.ppm"

# A port on 127.0.0.1 that nothing listens on at this moment; another
# process may take it before nginx binds it, so a few are tried.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

for _ in $(seq 20); do
  port=$(free_port)
  cat >"$folder/nginx.conf" <<EOF
# One process, in the background; everything it writes stays in its folder,
# so that whoever runs the tests, root or not, may run it.
daemon on;
master_process off;
worker_processes 1;
pid "$folder/nginx.pid";
error_log "$folder/error.log" warn;
events { worker_connections 256; }
http {
    client_body_temp_path "$folder/temp/client_body";
    proxy_temp_path "$folder/temp/proxy";
    fastcgi_temp_path "$folder/temp/fastcgi";
    uwsgi_temp_path "$folder/temp/uwsgi";
    scgi_temp_path "$folder/temp/scgi";
    types { image/jpeg jpg; }
    default_type application/octet-stream;
    sendfile on;
    tcp_nodelay on;
    log_not_found off;
    keepalive_requests 1000000;
    keepalive_timeout 600s;
    log_format orrindale escape=default
        '\$connection\t\$connection_requests\t\$request\t\$http_host\t\$http_accept\t'
        '\$http_user_agent\t\$http_cookie\t\$http_connection\t\$http_accept_encoding\t'
        '\$http_range\t\$http_content_length\t\$status\t\$request_length\t\$body_bytes_sent';
    access_log "$folder/access.log" orrindale;
    server {
        listen 127.0.0.1:$port;
        server_name _;
        root "$folder/html";
$locations
    }
}
EOF
  rm -f "$folder/error.log" "$folder/nginx.pid"
  if "$nginx" -p "$folder/" -c "$folder/nginx.conf" -e "$folder/error.log" </dev/null >"$folder/output.log" 2>&1; then
    # With daemon on, nginx returns once it has bound its socket and
    # written its pid file.
    if [[ -s $folder/nginx.pid ]]; then
      echo "$port" >"$folder/port"
      exit 0
    fi
  fi
  grep -q "Address already in use" "$folder/error.log" "$folder/output.log" 2>/dev/null || {
    cat "$folder/error.log" "$folder/output.log" >&2 2>/dev/null || true
    exit 1
  }
done
echo "nginx found no free port" >&2
exit 1
