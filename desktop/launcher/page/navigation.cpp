#include "launcher/page/navigation.hpp"

#include "launcher/movies/embedded_movie.hpp"
#include "url/url.hpp"

Navigation navigation_decision(std::string_view address, bool user_gesture) {
    auto url = Url::parse(address);
    if (!url) return Navigation::refuse;
    // A movie would only show as a download or a blank page; games start through Play.
    if (embedded_movie::is_movie(url->href(), std::nullopt)) return Navigation::refuse;
    const auto scheme = url->scheme();
    if (scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" || scheme == "about") {
        return Navigation::allow;
    }
    return user_gesture ? Navigation::refuse_and_open : Navigation::refuse;
}
