"""Python's own http.server speaking HTTP/1.0, as `python3 -m http.server
--protocol HTTP/1.0` does, over a folder, on 127.0.0.1 at a port the system
picks. It prints "listening <port>" once bound, and "accepted" for each
connection, so a test can tell how many connections a client made. It
lingers a moment after each response before it closes, as a busy host does:
a client that wrongly keeps the connection sends its next request into it
and meets the close instead of an answer, every time rather than by chance.

usage: http10_server.py <folder>
"""
import functools
import http.server
import sys
import time


class CountingServer(http.server.HTTPServer):
    def get_request(self):
        request = super().get_request()
        print("accepted", flush=True)
        return request


class Http10Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # no Connection header; closes after each response

    def finish(self):
        super().finish()
        time.sleep(0.02)


def main():
    handler = functools.partial(Http10Handler, directory=sys.argv[1])
    with CountingServer(("127.0.0.1", 0), handler) as server:
        print("listening", server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
