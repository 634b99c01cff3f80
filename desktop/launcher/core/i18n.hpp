#pragma once

// The launcher's words in the player's language, for the rooms that may not include the
// toolkit. The C library's own gettext does the looking up; the shell uses GLib's _()
// macros over the same catalogue.
//
// Nothing is translated until `enable` has run, and only the launcher runs it: the tool,
// the tests and every log line get the English texts whatever the environment says. A
// text that is both shown and written down (a log line, a report sent, a word the page
// parses) is written down in English and translated only where it is shown.
//
// xgettext finds the texts by these functions' names (see po/update-template).

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace i18n {

inline constexpr const char* domain = "orvane-games-launcher";

// Sets the locale from the environment and binds the catalogue folder, UTF-8 out.
void enable(const std::filesystem::path& locale_folder);
bool enabled();

// The folder of the catalogues for the program at `program`, where an installation or an
// AppImage puts them (`share/locale` beside the program's `bin`) or the build tree does
// (beside `desktop/launcher/shell` or `demo/launcher`), or nothing. Catalogues in a folder
// that another user owns (root aside), or that group or others may write, are passed
// over, and so are those under such a folder: a program run from /tmp/bin must not read
// /tmp/share/locale.
std::optional<std::filesystem::path> locale_folder_near(const std::filesystem::path& program);

// The translation of `text`, or `text` itself. The result lives as long as the program.
const char* tr(const char* text);
// The plural form of `singular`/`plural` for `count`.
const char* tr_n(const char* singular, const char* plural, unsigned long count);
// `text` as it is used in `context` (for words that translate differently by place).
const char* tr_c(const char* context, const char* text);
// Marks `text` for translation where it is shown; it stays English here.
constexpr const char* tr_noop(const char* text) { return text; }

// The language the catalogue in use is written in, as an HTML language tag ("pt-BR"):
// "en" when nothing is translated, since the texts are then the English ones.
std::string language_tag();
// The tag named by a catalogue's header (its "Language:" line), or "en".
std::string language_tag_of(std::string_view catalogue_header);
// A locale name ("fr_CA.UTF-8", "sr@latin") as a web language tag ("fr-CA", "sr"): the
// codeset and modifier dropped. Nothing for the C and POSIX locales, which name no
// language, nor for a name a tag cannot carry.
std::optional<std::string> web_tag_of_locale(std::string_view name);

// `pattern` with its "%s" replaced by the values in turn, "%N$s" by the Nth value (so that
// a translation may put them in another order) and "%%" by "%". Translations keep the
// C format marks, which `msgfmt --check` compares with the English.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace i18n
