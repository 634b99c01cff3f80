/*
 * Checks how a device identifier is derived. compute hashes the first usable machine text; with
 * none, it makes up an identifier and tries to keep it in a device-id file for later calls.
 * device_id adds a value held for the whole process, so these tests call compute with their own
 * sources and folders, and a single test touches the shared value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "reports/device_id.hpp"
#include "reports/files.hpp"
#include "temp_folder.hpp"

using testing_support::TempFolder;

namespace {

// Uppercase digits are refused too, as the identifier is written in lowercase.
bool is_hex32(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DeviceId, HashesTheLabelAndTheTrimmedMachineText) {
    TempFolder folder;
    const auto id_folder = folder.path() / "nimbo";
    const auto plain = folder.write("plain", "0123456789abcdef0123456789abcdef");
    const auto with_feed = folder.write("feed", " 0123456789abcdef0123456789abcdef\n");
    // The space and newline around the second file's text are trimmed before hashing, so both
    // files must give one identifier.
    const std::string id = reports::device_id::compute({plain}, id_folder);
    EXPECT_TRUE(is_hex32(id));
    // sha256sum prints 64 digits; the identifier is the first 32, or 16 bytes.
    EXPECT_EQ(reports::device_id::compute({with_feed}, id_folder), id);
    // printf 'plum-otter-rivet-basalt-quorn-k7z0123456789abcdef0123456789abcdef' | sha256sum
    EXPECT_EQ(id, "479c3846a1fe4dff428113a7b51471aa");
    // An identifier that can be computed again from machine text is not stored.
    EXPECT_FALSE(std::filesystem::exists(id_folder / "device-id"));
}

TEST(DeviceId, TakesTheFirstUsableSource) {
    TempFolder folder;
    const auto empty = folder.write("empty", "");
    const auto blank = folder.write("blank", " \n\t");
    const auto second = folder.write("second", "not hexadecimal at all");
    const auto not_utf8 = folder.write("bad", "\xff\xfe");
    const std::string from_second = reports::device_id::compute({second}, folder.path());
    // Each of the first four sources is passed over: absent, empty, only whitespace, and invalid
    // UTF-8. The fifth need not look like a machine identifier; any readable text will do.
    EXPECT_EQ(reports::device_id::compute({folder.path() / "missing", empty, blank, not_utf8, second}, folder.path()),
              from_second);
    EXPECT_NE(reports::device_id::compute({blank, folder.write("third", "other")}, folder.path()), from_second);
}

TEST(DeviceId, MakesUpAndKeepsAnIdentifierWithoutMachineFiles) {
    TempFolder folder;
    const auto id_folder = folder.path() / "config" / "nimbo";
    // Neither level of id_folder exists yet, so compute has to create both before it can keep the
    // file.
    const std::string first = reports::device_id::compute({folder.path() / "missing"}, id_folder);
    const auto kept = reports::files::read_whole(id_folder / "device-id");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(is_hex32(*kept)) << *kept;
    // A later process reads the file back.
    EXPECT_EQ(reports::device_id::compute({folder.path() / "missing"}, id_folder), first);
}

TEST(DeviceId, StillAnswersWhenTheFileCannotBeWritten) {
    // The test relies on mode 0500 blocking new files, which does not hold for root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through any permission";
    TempFolder folder;
    const auto locked = folder.path() / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    const std::string a = reports::device_id::compute({}, locked);
    const std::string b = reports::device_id::compute({}, locked);
    EXPECT_TRUE(is_hex32(a));
    // Nothing could be kept, so each call makes up its own identifier. Equal values would mean the
    // fallback is not random.
    EXPECT_NE(a, b);
    ::chmod(locked.c_str(), 0700);
}

TEST(DeviceId, FolderThatIsAFileStillAnswersFreshIdentifiers) {
    TempFolder folder;
    const auto blocker = folder.write("blocker", "a file where the folder should be");
    const std::string a = reports::device_id::compute({}, blocker / "nimbo");
    const std::string b = reports::device_id::compute({}, blocker / "nimbo");
    EXPECT_TRUE(is_hex32(a));
    EXPECT_NE(a, b);
}

// Four threads race to make the first call, each writing its own slot, so the joins are all the
// synchronization seen needs. Afterwards the folder argument no longer matters: another folder and
// standard() both give the value already filled in.
TEST(DeviceId, IsFilledOnceForTheProcess) {
    TempFolder folder;
    std::string seen[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] { seen[i] = reports::device_id::device_id(folder.path()); });
    for (auto& thread : threads) thread.join();
    for (const auto& id : seen) EXPECT_EQ(id, seen[0]);
    EXPECT_EQ(reports::device_id::device_id(folder.path() / "elsewhere"), seen[0]);
    EXPECT_EQ(reports::device_id::standard(), seen[0]);
}

TEST(DeviceId, HexWritesTheFirstSixteenBytes) {
    // The explicit length is needed because the first byte is NUL, which would otherwise end the
    // string at once.
    EXPECT_EQ(reports::device_id::hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
    EXPECT_EQ(reports::device_id::hex(std::string(20, '\x01')), "01010101010101010101010101010101");
}

}  // namespace
