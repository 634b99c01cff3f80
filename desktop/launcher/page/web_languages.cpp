/*
 * Turns locale names into web tags in one pass, keeping the first of equal tags.
 */
#include "launcher/page/web_languages.hpp"

#include <algorithm>

#include "launcher/core/i18n.hpp"

std::vector<std::string> web_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> tags;
    for (const auto& name : locale_names) {
        auto tag = i18n::web_tag_of_locale(name);
        // Compares tags, not names, since "fr_CA.UTF-8" and "fr_CA" both give "fr-CA"; testing
        // `tag` first keeps an empty one from being dereferenced.
        if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(std::move(*tag));
    }
    return tags;
}
