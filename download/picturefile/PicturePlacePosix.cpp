// Following a path's final links by hand (readlink).
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "PicturePlace.h"

namespace orrindale {

namespace {

// The text of the link at path; nothing when path is no link (errno EINVAL),
// has nothing (ENOENT) or cannot be read.
std::optional<std::string> ReadLink(const std::string& path)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

}  // namespace

std::optional<Place> PlaceLinksLeadTo(const std::string& path)
{
    Place place = PlaceOf(path);
    for (int link = 0; link <= kMostLinksFollowed; ++link) {
        const std::optional<std::string> target = ReadLink(place.Path());
        if (!target)
            return errno == EINVAL || errno == ENOENT ? std::optional<Place>(place) : std::nullopt;
        if (target->empty())
            return std::nullopt;
        place = PlaceOf(target->front() == '/' ? *target : place.folder + *target);
        if (place.name.empty() || place.name == "." || place.name == "..")
            return std::nullopt;  // a folder, never a picture's place
    }
    return std::nullopt;  // a loop
}

}  // namespace orrindale
