/*
 * Checks how two boolean player settings are read from a TOML file and saved back, with real files
 * in a temporary home and with plain strings. The file tests write a document, call the getters or
 * setters, and compare the bytes on disk, because a change must leave the rest of the user's file
 * as it was. Failures are provoked in a forked child that gives up root rights or takes on
 * resource limits and sends its answer back through a pipe; the parent then inspects the file. The
 * string tests call `with_boolean` directly to pin where an edit lands and when the document is
 * rendered anew.
 */
#include "launcher/settings/preferences.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_home.hpp"

namespace fs = std::filesystem;

namespace {

// Gives the bytes unchanged, with no line-end translation. A file that cannot be opened gives an
// empty string, so a comparison with non-empty text also proves that the file is there.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole file, making its folders first. The stream is a temporary, so it is flushed
// and closed before the function returns and the next read sees the full text.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// `home` has to stay declared before `file`: members are initialised in that order, and the path
// is built from the home's root.
class PreferencesFile : public ::testing::Test {
protected:
    TempHome home;
    fs::path file = home.root() / "config" / "nimbo" / "preferences.toml";
};

TEST_F(PreferencesFile, PathIsUnderTheConfigFolder) { EXPECT_EQ(preferences::player_preferences(), file); }

TEST_F(PreferencesFile, ReadsGiveDefaultsUnlessTheFileHoldsATopLevelBoolean) {
    EXPECT_FALSE(fs::exists(file));
    // The two defaults differ, off here and on for auto scale. The cases below therefore use true
    // and false respectively, so that a value really read can be told from a default.
    EXPECT_FALSE(preferences::smooth_motion());
    EXPECT_TRUE(preferences::auto_scale());

    struct Case {
        const char* text;
        bool smooth_motion;
        bool auto_scale;
    };
    // A value of another type counts as absent, without conversion: 1 is not true. So does a key
    // inside [graphics]. One bad line or one byte that is not UTF-8, even in a comment, spoils the
    // whole document, so both settings fall back although their own lines are fine. A byte order
    // mark, a quoted key and CRLF line ends do not get in the way.
    const Case cases[] = {
        {"frame_interpolation = true\nauto_scale = false\n", true, false},
        {"frame_interpolation = 1\nauto_scale = \"no\"\n", false, true},
        {"frame_interpolation = [true]\nauto_scale = { on = false }\n", false, true},
        {"[graphics]\nframe_interpolation = true\nauto_scale = false\n", false, true},
        {"frame_interpolation = true\nauto_scale = false\nthis is not = toml\n", false, true},
        {"frame_interpolation = true\nauto_scale = false\n# caf\xE9 in Latin-1\n", false, true},
        {"\xEF\xBB\xBF\"frame_interpolation\" = true\r\nauto_scale = false\r\n", true, false},
    };
    for (const Case& c : cases) {
        // The same path is rewritten for each case, so a getter that remembered an earlier answer
        // would fail from the second case on.
        write(file, c.text);
        EXPECT_EQ(preferences::smooth_motion(), c.smooth_motion) << c.text;
        EXPECT_EQ(preferences::auto_scale(), c.auto_scale) << c.text;
    }
}

TEST_F(PreferencesFile, SettingKeepsEveryOtherByteOfTheDocument) {
    // CRLF line ends, a byte order mark, comments everywhere, Unicode keys, a multi-line
    // array whose lines look like headers, and a comment block on top of the first table.
    const std::string before =
        "\xEF\xBB\xBF# Nimbo player settings\r\n"
        "volume\t=  0.8   # out of 1\r\n"
        "frame_interpolation = \"yes\"  # the player wrote this once\r\n"
        "\"\xC3\xA9\xC3\xA9\" = \"\xE2\x9C\x93\"\r\n"
        "recent = [\r\n"
        "[1, 2],\r\n"
        "  [3],  # trailing\r\n"
        "]\r\n"
        "\r\n"
        "# Graphics\r\n"
        "# (per monitor)\r\n"
        "[graphics]\r\n"
        "auto_scale = true   # not the top-level key\r\n"
        "[[saves]]\r\n"
        "name = \"one\"\r\n";

    write(file, before);
    ASSERT_TRUE(preferences::set_smooth_motion(true).ok());
    ASSERT_TRUE(preferences::set_auto_scale(false).ok());

    // Two kinds of edit show here. The existing top-level key has "yes" swapped for true, with its
    // comment kept. The missing key becomes a new line at the end of the top-level part, above the
    // blank line and the comments that belong to [graphics]; placed after that header it would be
    // a key of the table. The new line takes CRLF like the others.
    const std::string after =
        "\xEF\xBB\xBF# Nimbo player settings\r\n"
        "volume\t=  0.8   # out of 1\r\n"
        "frame_interpolation = true  # the player wrote this once\r\n"
        "\"\xC3\xA9\xC3\xA9\" = \"\xE2\x9C\x93\"\r\n"
        "recent = [\r\n"
        "[1, 2],\r\n"
        "  [3],  # trailing\r\n"
        "]\r\n"
        "auto_scale = false\r\n"
        "\r\n"
        "# Graphics\r\n"
        "# (per monitor)\r\n"
        "[graphics]\r\n"
        "auto_scale = true   # not the top-level key\r\n"
        "[[saves]]\r\n"
        "name = \"one\"\r\n";
    EXPECT_EQ(read(file), after);
    EXPECT_TRUE(preferences::smooth_motion());
    EXPECT_FALSE(preferences::auto_scale());

    // Setting again changes only the value.
    ASSERT_TRUE(preferences::set_auto_scale(true).ok());
    std::string again = after;
    // 18 is the length of "auto_scale = false". The key in [graphics] is set to true, so the
    // search can match only the top-level line.
    again.replace(again.find("auto_scale = false"), 18, "auto_scale = true");
    EXPECT_EQ(read(file), again);
}

TEST_F(PreferencesFile, AFileThatIsNoTomlDocumentIsReplacedByTheOneKey) {
    // One text has bad syntax, the other a comment with bytes that are not UTF-8. Neither can be
    // parsed, so there is nothing to edit around, and even the well-formed "volume = 1" is given
    // up.
    for (const char* text : {"frame_interpolation = = true\n", "volume = 1\n# \xFF\xFE\n"}) {
        write(file, text);
        ASSERT_TRUE(preferences::set_smooth_motion(true).ok());
        EXPECT_EQ(read(file), "frame_interpolation = true\n");
    }
}

// Runs `step` in a child process, as an ordinary user when the tests run as root (so
// that file permissions hold), and gives the text it returns.
std::string in_child(const std::function<std::string()>& step) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The order matters: once `setuid` has given up root, the groups could no longer be
        // changed. The id is the one that the `chown` calls in these tests hand files to.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            _exit(2);
        }
        const std::string answer = step();
        // The answer is a short line that fits in the pipe's buffer, so the child does not wait
        // for the parent to read.
        [[maybe_unused]] auto written = ::write(pipe_fds[1], answer.data(), answer.size());
        // `_exit` skips the exit handlers and stream buffers copied from the parent; a plain
        // `exit` could print the test program's pending output a second time.
        _exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[512];
    // Reads until end of file, which comes only when no write end is open any more. That is why
    // the parent closes its own copy first; otherwise this loop would wait forever.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Covers a child ended by a signal, such as the alarm or the file-size signal, as well as one
    // that could not drop its rights and left with 2. Tests that expect an error text must rule
    // this answer out.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return answer;
}

// Lets the child of `in_child` into the home and its "nimbo" folder.
void open_to_the_child(const fs::path& home, const fs::path& folder) {
    // Walks up from `folder` to `home`, both included. `folder` must lie inside `home`, or the
    // walk would never meet its stopping point.
    for (fs::path at = folder; at != home.parent_path(); at = at.parent_path()) {
        // Replaces the mode of each folder with 0711: other users can pass through to a known path
        // but cannot list it.
        fs::permissions(at, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    if (::geteuid() == 0) {
        // Passing through is not enough to save, since a temporary file has to be created in this
        // folder, so the child's user becomes its owner.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
}

// Sorted because directory iteration has no fixed order. Comparing the full list also shows a
// temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PreferencesFile, AFileThatCannotBeReadIsLeftAloneAndTheFailureReported) {
    const std::string text = "# the player's\nvolume = 0.5\nframe_interpolation = false\n";
    write(file, text);
    open_to_the_child(home.root(), file.parent_path());
    // The folder stays writable, so replacing the file would still be possible. It must not
    // happen: the new document would be built without knowing the old one, and the player's volume
    // would be lost.
    fs::permissions(file, fs::perms::none);

    const std::string answer = in_child([] {
        Status saved = preferences::set_smooth_motion(true);
        return saved.ok() ? std::string("saved") : saved.error();
    });
    EXPECT_TRUE(answer.starts_with("Permission denied (reading ")) << answer;
    // Needed before the comparison, as the parent may be an ordinary user who cannot read a file
    // without permissions either.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read(file), text);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"preferences.toml"});
}

TEST_F(PreferencesFile, WhatIsNoSmallRegularFileNeitherHangsNorIsReadWhole) {
    // A FIFO never written to, an endless device and a file past the size limit: each is
    // an unreadable file, read as the defaults and left alone by a change.
    const std::string big = "frame_interpolation = true\n#" + std::string(1024 * 1024, 'x') + "\n";
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
        {"a file over 1 MiB", [&] { write(file, big); }},
    };
    for (const auto& [what, make] : cases) {
        // Clears what the previous case put at this path; `mkfifo` and `create_symlink` both fail
        // if the name is taken.
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        make();
        // Looks at the link itself, not at the device behind it, so the check at the end notices a
        // link replaced by a regular file.
        const auto kind = fs::symlink_status(file).type();
        open_to_the_child(home.root(), file.parent_path());
        const std::string answer = in_child([] {
            // Today's reader must end here rather than hang the test or take the machine's memory.
            ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            // Caps the address space at 2 GiB, so that reading the endless device fails early.
            // Sanitizer builds reserve far more address space than that and could not run under
            // the cap.
            const rlimit memory{std::size_t(2) << 30, std::size_t(2) << 30};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            const auto state = preferences::read_state();
            // The save is tried before the setting is read again, so "smooth off" in the answer
            // also shows that the refused change did not take effect.
            const Status saved = preferences::set_smooth_motion(true);
            return std::string(state.kind == preferences::FileState::Kind::unreadable ? "unreadable: " : "read: ") +
                   state.error + "; smooth " + (preferences::smooth_motion() ? "on" : "off") + "; " +
                   (saved.ok() ? std::string("saved") : saved.error());
        });
        EXPECT_TRUE(answer.starts_with("unreadable: ")) << what << ": " << answer;
        EXPECT_NE(answer.find("; smooth off; "), std::string::npos) << what << ": " << answer;
        EXPECT_NE(answer.find(" (reading " + file.string() + ")"), std::string::npos) << what << ": " << answer;
        EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"preferences.toml"}) << what;
        EXPECT_EQ(fs::symlink_status(file).type(), kind) << what;
    }
    // The oversized file is the last case, so it is still in place here and can be compared byte
    // for byte.
    EXPECT_EQ(read(file), big);
}

TEST_F(PreferencesFile, AFailedWriteLeavesTheFileAsItWas) {
    // A full disk, as the file-size limit makes it: the temporary file is made, but
    // writing it fails part of the way. The file must not be written in place then.
    std::string text = "# the player's settings\nframe_interpolation = false\n";
    // Forty lines make the file far larger than the 64 bytes the child may write, so any attempt
    // to write it out fails part of the way.
    for (int i = 0; i < 40; ++i) text += "key_" + std::to_string(i) + " = \"a value that takes some room\"\n";
    write(file, text);
    open_to_the_child(home.root(), file.parent_path());
    if (::geteuid() == 0) {
        // The child must own the file too. Then writing in place would be open to it, and a
        // fallback to that would cut the file short and be caught below.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    const std::string answer = in_child([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Past this size a write fails with an error, but only because SIGXFSZ is ignored; by
        // default that signal would end the child.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Status saved = preferences::set_smooth_motion(true);
        return saved.ok() ? std::string("saved") : saved.error();
    });
    EXPECT_NE(answer, "saved");
    EXPECT_NE(answer, "the child failed");
    EXPECT_EQ(read(file), text);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"preferences.toml"});
}

TEST_F(PreferencesFile, AFailedWriteInPlaceLeavesTheFileAsItWas) {
    // The folder takes no new file, so the file is written in place; the disk is full
    // (the file-size limit again) for the line the edit adds.
    const std::string text = "# the player's settings\nvolume = 0.5\nauto_scale = true\n";
    // The old text is 55 bytes and fits the limit; the added line "frame_interpolation = true"
    // with its line end is 27 more, making 82, which does not. So the old content can be whole
    // under the limit while the new one cannot.
    ASSERT_LT(text.size(), 64u);
    write(file, text);
    open_to_the_child(home.root(), file.parent_path());
    if (::geteuid() == 0) {
        // Takes the folder back from the child's user after `open_to_the_child` gave it away. With
        // mode 0711 that user can reach the file but create nothing beside it, while owning the
        // file keeps writing in place possible.
        ASSERT_EQ(::chown(file.parent_path().c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    } else {
        // Without root the child is the same user as the parent, so the folder's own write
        // permission is removed instead.
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string answer = in_child([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Status saved = preferences::set_smooth_motion(true);
        return saved.ok() ? std::string("saved") : saved.error();
    });
    // Gives the write permission back, without which the folder's contents could not be deleted
    // afterwards.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    EXPECT_NE(answer, "saved");
    EXPECT_NE(answer, "the child failed");
    EXPECT_EQ(read(file), text);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"preferences.toml"});
}

TEST_F(PreferencesFile, SettingCreatesTheMissingFolders) {
    ASSERT_FALSE(fs::exists(file.parent_path()));
    ASSERT_TRUE(preferences::set_auto_scale(false).ok());
    // A missing file is treated like an empty document, so the result is the one new line and
    // nothing else.
    EXPECT_EQ(read(file), "auto_scale = false\n");
    EXPECT_FALSE(preferences::auto_scale());
}

TEST_F(PreferencesFile, AFolderInThePlaceOfTheFileReadsAsDefaultsAndFailsToSave) {
    // Makes a folder named "preferences.toml", so the path exists but cannot be read as a
    // document.
    fs::create_directories(file);
    EXPECT_FALSE(preferences::smooth_motion());
    EXPECT_TRUE(preferences::auto_scale());

    Status saved = preferences::set_smooth_motion(true);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_FALSE(preferences::smooth_motion());
    EXPECT_TRUE(fs::is_directory(file));
    // Listing the parent shows that the failed save left no temporary file next to the folder.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) EXPECT_EQ(entry.path(), file);
}

TEST_F(PreferencesFile, AFileInThePlaceOfTheFolderFailsToSave) {
    write(home.root() / "config" / "nimbo", "not a folder");
    Status saved = preferences::set_auto_scale(false);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(read(home.root() / "config" / "nimbo"), "not a folder");
}

TEST_F(PreferencesFile, WriteWholeGoesThroughATemporaryFileAndLeavesNoneBehind) {
    write(file, "old\n");
    ASSERT_TRUE(preferences::write_whole(file, "new\n").ok());
    EXPECT_EQ(read(file), "new\n");
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path() != file) names.push_back(entry.path().filename().string());
        }
        return names;
    };
    EXPECT_TRUE(leftovers().empty());

    // A temporary name already taken moves on to another name; the file is still replaced.
    const fs::path taken =
        file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    // A folder with something in it can be neither opened for writing nor removed by a plain
    // delete, so this name stays unusable and another has to be tried.
    fs::create_directories(taken / "occupied");
    ASSERT_TRUE(preferences::write_whole(file, "again\n").ok());
    EXPECT_EQ(read(file), "again\n");
    // What remains is the folder put there by the test; the temporary file made under the other
    // name is gone.
    EXPECT_EQ(leftovers(), std::vector<std::string>{taken.filename().string()});
    fs::remove_all(taken);

    // Neither way works: the file's place holds a folder.
    fs::remove(file);
    // A non-empty folder cannot be replaced by a rename and cannot be opened for writing, which
    // rules out both the temporary file and the write in place.
    fs::create_directories(file / "occupied");
    EXPECT_FALSE(preferences::write_whole(file, "x").ok());
}

// When no temporary file can be made beside it (here its name would be too long for the
// file system), the file is written in place.
TEST(PreferencesWriteWhole, WritesInPlaceOnlyWhenNoTemporaryFileCanBeMade) {
    TempHome home;
    // 250 characters are within the usual limit of 255 for a name. A temporary name adds two dots,
    // the process id and ".tmp", at least 7 more, and so comes to 257 or above.
    const fs::path file = home.root() / std::string(250, 'p');
    write(file, "old\n");
    ASSERT_TRUE(preferences::write_whole(file, "in place\n").ok());
    EXPECT_EQ(read(file), "in place\n");
}

TEST(WithBoolean, EditsOnlyTheValueOrAddsOneLineBeforeTheFirstHeader) {
    struct Case {
        const char* text;
        const char* edited;
    };
    // A new line goes in front of the first header, but above comments directly attached to it; a
    // last line without a line end gets one first. Lines starting with "[" inside an array or a
    // multi-line string are not headers. An existing value is replaced as a whole, even over
    // several lines, with the comment and line end after it kept. In the é case each letter takes
    // two bytes, so an end position counted in characters would fall short in the text.
    const Case cases[] = {
        {"", "auto_scale = false\n"},
        {"a = 1", "a = 1\nauto_scale = false\n"},
        {"a = 1 # note", "a = 1 # note\nauto_scale = false\n"},
        {"\xEF\xBB\xBF",
         "\xEF\xBB\xBF"
         "auto_scale = false\n"},
        {"[t]\nk = 1\n", "auto_scale = false\n[t]\nk = 1\n"},
        {"\xEF\xBB\xBF[t]\n",
         "\xEF\xBB\xBF"
         "auto_scale = false\n[t]\n"},
        {"# top\n\n[t]\n", "# top\nauto_scale = false\n\n[t]\n"},
        {"a = 1\n# about t\n[t]\n", "a = 1\nauto_scale = false\n# about t\n[t]\n"},
        {"  [ t ]  \n", "auto_scale = false\n  [ t ]  \n"},
        {"a = [\n[1],\n]\n[t]\n", "a = [\n[1],\n]\nauto_scale = false\n[t]\n"},
        {"s = '''\n[not a header]\n'''\n", "s = '''\n[not a header]\n'''\nauto_scale = false\n"},
        {"auto_scale = true # keep\n", "auto_scale = false # keep\n"},
        {"\"auto_scale\" = 1\n", "\"auto_scale\" = false\n"},
        {"auto_scale = [\n  1,\n  2,\n]\n[t]\n", "auto_scale = false\n[t]\n"},
        {"auto_scale = \"\"\"\u00e9\n\u00e9\u00e9\"\"\" # x\n", "auto_scale = false # x\n"},
        {"auto_scale = { a = 1, b = [2] }\r\n", "auto_scale = false\r\n"},
    };
    for (const Case& c : cases) {
        auto edited = preferences::with_boolean(c.text, "auto_scale", false);
        ASSERT_TRUE(edited.has_value()) << c.text;
        EXPECT_EQ(*edited, c.edited) << c.text;
    }
    // A text that does not parse gives no result at all, which differs from an edited document;
    // the caller decides what to do, and `set_smooth_motion` starts over with the one key.
    EXPECT_FALSE(preferences::with_boolean("a = = 1", "auto_scale", false));
    EXPECT_FALSE(preferences::with_boolean("a = \"\xFF\"", "auto_scale", false));
}

TEST(WithBoolean, TablesThatCannotBeEditedInPlaceAreWrittenAfresh) {
    // A table with its own header, an array of tables, or one made of dotted keys has no
    // value to replace; the document is written out whole, its other values kept.
    for (const char* text :
         {"x = 1\n[auto_scale]\ny = 2\n", "x = 1\n[[auto_scale]]\ny = 2\n", "x = 1\nauto_scale.y = 2\n[t]\nz = 3\n"}) {
        auto edited = preferences::with_boolean(text, "auto_scale", true);
        ASSERT_TRUE(edited.has_value()) << text;
        // The layout of a rewritten document is left open, so it is parsed again and judged by its
        // values. `value_exact` does not convert, so the key must really have become a boolean.
        toml::table document = toml::parse(*edited);
        EXPECT_EQ(document["auto_scale"].value_exact<bool>(), true) << *edited;
        EXPECT_EQ(document["x"].value_exact<int64_t>(), 1) << *edited;
    }
}

TEST(WithBoolean, TextsWrittenAfreshReadBackTheSame) {
    // A multi-line string drops a line break right after its opening quotes, so a text
    // that starts with one must not be written as such a string.
    const std::pair<const char*, std::string> cases[] = {
        {R"("\nstarts with a line")", "\nstarts with a line"},
        {R"("two\nlines")", "two\nlines"},
        {R"("\r\n")", "\r\n"},
        {R"("tab\tand 'quotes' and \"")", "tab\tand 'quotes' and \""},
    };
    for (const auto& [written, value] : cases) {
        // The dotted `auto_scale.y` is there to force the full rewrite; with a plain value the
        // edit would leave the line of x untouched and test nothing about how strings are written.
        const std::string text = std::string("x = ") + written + "\nauto_scale.y = 2\n";
        // Makes sure first that the input means what the table says, so that a later mismatch must
        // come from the rewrite.
        ASSERT_EQ(toml::parse(text)["x"].value_exact<std::string>(), value) << text;
        auto edited = preferences::with_boolean(text, "auto_scale", true);
        ASSERT_TRUE(edited.has_value()) << text;
        toml::table document = toml::parse(*edited);
        EXPECT_EQ(document["x"].value_exact<std::string>(), value) << *edited;
        EXPECT_EQ(document["auto_scale"].value_exact<bool>(), true) << *edited;
    }
}

}  // namespace
