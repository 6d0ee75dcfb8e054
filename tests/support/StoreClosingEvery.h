#pragma once
#include <string>
#include <utility>
#include <vector>

#include "LoopbackServer.h"

namespace orrindale::test {

// The body of appid's picture in StoreClosingEvery.
inline std::string PictureBodyOf(int appid)
{
    return "picture " + std::to_string(appid);
}

// The store as a run meets it behind nginx's keepalive_requests (or a CDN):
// a picture every 5th appid (PictureBodyOf), 404 otherwise, and every
// connection closed after requestsPerConnection answers, so that a run opens
// a connection every requestsPerConnection appids.
inline LoopbackServer::Script StoreClosingEvery(int requestsPerConnection)
{
    return [requestsPerConnection](const LoopbackServer::Request& request) {
        const int appid = LoopbackServer::AppidOf(request.path);
        const bool picture = appid % 5 == 0;
        std::vector<std::pair<std::string, std::string>> headers;
        if (request.indexOnConnection + 1 == requestsPerConnection)
            headers.emplace_back("Connection", "close");
        return LoopbackServer::Reply::Http(picture ? 200 : 404, picture ? PictureBodyOf(appid) : "none", headers);
    };
}

}  // namespace orrindale::test
