// platform/win32 on the real system (Windows only): drives, the registry under HKCU,
// files, digests, the message loop, threads and processes as Windows gives them.
#include "platform/Drives.h"
#include "platform/Ed25519.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::TempDir;

// These tests run the platform layer against the real system: they prepare a state through the
// layer or through host file helpers, call the layer, and compare results and error codes with
// fixed values. Small helpers turn host paths into backslash form and digests into hex text. The
// tests share no state with one another; files go with a TempDir, registry keys with the fixture's
// TearDown. A message loop ends by a posted quit, so one must be on its way before RunMessageLoop
// is called, from a worker or from Recorder's timer.
std::wstring InWindowsForm(const TempDir& dir, const std::string& relative = "") {
    std::wstring path = platform::FromUtf8(relative.empty() ? dir.Path() : dir / relative);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

// Taking the array by reference keeps its length, so the same code serves 16-byte and 32-byte
// digests. The high half of a byte comes first: 0x90 gives "90".
template <size_t N> std::string Hex(const uint8_t (&digest)[N]) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

TEST(Win32Drives, SystemDriveIsFixedAndAnAbsentLetterHasNoRoot) {
    const std::vector<std::wstring> roots = platform::LogicalDriveRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front().size(), 3u);
    bool haveC = false;
    for (const std::wstring& root : roots)
        haveC = haveC || root == L"C:\\";
    EXPECT_TRUE(haveC);
    EXPECT_EQ(platform::GetDriveKind(L"C:\\"), platform::DriveKind::Fixed);
    uint64_t freeBytes = 0;
    EXPECT_TRUE(platform::GetFreeBytesAvailable(L"C:\\", freeBytes));
    EXPECT_GT(freeBytes, 0u);

    // The test prefix maps no drive beyond C:; a folder is no drive root either.
    EXPECT_EQ(platform::GetDriveKind(L"Q:\\"), platform::DriveKind::NoRootDir);
    EXPECT_FALSE(platform::GetFreeBytesAvailable(L"Q:\\", freeBytes));
    EXPECT_EQ(platform::GetDriveKind(L"C:\\windows\\"), platform::DriveKind::NoRootDir);
}

class Win32Registry : public ::testing::Test {
protected:
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }
    // The process id keeps test programs running at the same time out of each other's key.
    const std::wstring m_key =
        L"Software\\VarnoqTest\\" + std::to_wstring(platform::GetCurrentProcessId());
};

TEST_F(Win32Registry, ValuesKeepTypeAndBytesAndShortBuffersSayMoreData) {
    platform::RegistryKey key;
    EXPECT_EQ(key.Open(m_key), platform::kErrorFileNotFound);
    ASSERT_EQ(key.Create(m_key), platform::kErrorSuccess);
    const std::vector<uint8_t> text = platform::RegistryTextBytes(L"D:\\tovr\\");
    // Eight characters and the terminator make nine wide characters of two bytes each: 18.
    ASSERT_EQ(text.size(), 18u);
    EXPECT_EQ(key.SetValue(L"Path", platform::kRegSz, text), platform::kErrorSuccess);
    // The reads below use a new handle, so they see what the registry holds and not what this
    // object remembers.
    key.Close();

    platform::RegistryKey again;
    ASSERT_EQ(again.Open(m_key), platform::kErrorSuccess);
    struct Case {
        size_t bufferSize;
        long result;
        size_t dataSize;
    };
    // The value needs 18 bytes: a buffer of exactly 18 is enough, 17 is one short. On a short
    // buffer the data stays empty, but type and required size are still reported, so a caller can
    // try again with the right size.
    for (const Case& c :
         {Case{520, platform::kErrorSuccess, 18}, Case{18, platform::kErrorSuccess, 18},
          Case{17, platform::kErrorMoreData, 0}, Case{0, platform::kErrorMoreData, 0}}) {
        uint32_t type = platform::kRegNone;
        std::vector<uint8_t> data;
        size_t required = 0;
        EXPECT_EQ(again.QueryValue(L"Path", type, data, c.bufferSize, &required), c.result)
            << c.bufferSize;
        EXPECT_EQ(type, platform::kRegSz);
        EXPECT_EQ(required, 18u);
        EXPECT_EQ(data.size(), c.dataSize);
        if (c.result == platform::kErrorSuccess) {
            EXPECT_EQ(data, text);
        }
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(again.QueryValue(L"Missing", type, data, 520), platform::kErrorFileNotFound);
    EXPECT_EQ(again.DeleteValue(L"Path"), platform::kErrorSuccess);
    EXPECT_EQ(again.QueryValue(L"Path", type, data, 520), platform::kErrorFileNotFound);
}

TEST(Win32Digests, KnownAnswers) {
    const std::string abc = "abc";
    platform::Md5Stream md5;
    md5.Update(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    uint8_t md5Digest[platform::kMd5DigestSize];
    ASSERT_TRUE(md5.Finish(md5Digest));
    EXPECT_EQ(Hex(md5Digest), "900150983cd24fb0d6963f7d28e17f72");

    platform::Sha256Stream sha;
    // Fed in two pieces, one byte and then two, the stream must give the digest of the whole text.
    sha.Update(abc.data(), 1);
    sha.Update(abc.data() + 1, 2);
    uint8_t shaDigest[platform::kSha256Size];
    ASSERT_TRUE(sha.Finish(shaDigest));
    EXPECT_EQ(Hex(shaDigest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(sha.Finish(shaDigest)); // finished streams give no second digest
}

// Takes two digits at a time, so "d75a" gives 0xd7 and 0x5a. A single digit left at the end is
// dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// CNG has no Ed25519: the layer checks signatures itself. RFC 8032's first test vector,
// and the same with one bit changed in each part.
TEST(Win32Ed25519, AcceptsTheRfcVectorAndRefusesAnyChangedBit) {
    const std::vector<uint8_t> key =
        FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::vector<uint8_t> signature =
        FromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33b"
                "acc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    uint8_t publicKey[platform::kEd25519PublicKeySize];
    uint8_t sig[platform::kEd25519SignatureSize];
    std::copy(key.begin(), key.end(), publicKey);
    std::copy(signature.begin(), signature.end(), sig);
    // The vector signs the empty message, so a null pointer with length zero has to be accepted.
    EXPECT_TRUE(platform::VerifyEd25519Signature(publicKey, nullptr, 0, sig));
    const uint8_t message = 'x';
    EXPECT_FALSE(platform::VerifyEd25519Signature(publicKey, &message, 1, sig));
    // First and last byte of both signature halves, R in bytes 0 to 31 and S in 32 to 63.
    for (size_t byte : {0u, 31u, 32u, 63u}) {
        sig[byte] ^= 0x04;
        EXPECT_FALSE(platform::VerifyEd25519Signature(publicKey, nullptr, 0, sig)) << byte;
        // The same XOR puts the bit back; the next pass and the key check after the loop need a
        // valid signature.
        sig[byte] ^= 0x04;
    }
    publicKey[5] ^= 0x01;
    EXPECT_FALSE(platform::VerifyEd25519Signature(publicKey, nullptr, 0, sig));
}

TEST(Win32Files, CreateCopyFindAndRemoveAsWindowsDoes) {
    TempDir dir;
    const std::wstring root = InWindowsForm(dir);
    ASSERT_TRUE(platform::CreateDirectory(root + L"\\b"));
    EXPECT_FALSE(platform::CreateDirectory(root + L"\\b"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
    testsupport::WriteHostFile(dir / "a.txt", "one");
    EXPECT_EQ(platform::GetFileAttributes(root + L"\\a.txt"), platform::kFileAttributeNormal);
    EXPECT_TRUE(platform::IsExistingFolder(root + L"\\b"));

    EXPECT_TRUE(platform::CopyFile(root + L"\\a.txt", root + L"\\b\\c.txt", false));
    EXPECT_EQ(testsupport::ReadHostFile(dir / "b/c.txt"), "one");
    // With the last argument true an existing target is refused; the call above, with false,
    // created it.
    EXPECT_FALSE(platform::CopyFile(root + L"\\a.txt", root + L"\\b\\c.txt", true));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);

    ASSERT_TRUE(platform::SetFileReadOnly(root + L"\\a.txt", true));
    EXPECT_EQ(platform::GetFileAttributes(root + L"\\a.txt"), platform::kFileAttributeReadOnly);
    EXPECT_FALSE(platform::DeleteFile(root + L"\\a.txt"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    EXPECT_FALSE(platform::OpenFile(root + L"\\a.txt", "wb"));

    std::vector<platform::FindEntry> entries;
    ASSERT_TRUE(platform::FindFiles(root + L"\\*.*", entries));
    std::vector<std::wstring> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    // The pattern *.* also matches names without a dot. The order is part of the check, and
    // entries[3] below counts on it.
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"a.txt", L"b"}));
    EXPECT_EQ(entries[3].attributes & platform::kFileAttributeDirectory,
              platform::kFileAttributeDirectory);

    // The quiet tree removal takes read-only files with it.
    ASSERT_TRUE(platform::SetFileReadOnly(root + L"\\b\\c.txt", true));
    EXPECT_TRUE(platform::RemoveTree(root + L"\\b"));
    EXPECT_FALSE(testsupport::HostExists(dir / "b"));
    // This names the real system drive, so RemoveTree has to refuse a drive root before it deletes
    // a thing.
    EXPECT_FALSE(platform::RemoveTree(L"C:\\"));
    // Windows does not delete read-only files, so the flag is cleared before the temporary folder
    // is removed.
    ASSERT_TRUE(platform::SetFileReadOnly(root + L"\\a.txt", false));
}

TEST(Win32Files, LogIsHeldExclusivelyAndReadOnlyFilesReport) {
    TempDir dir;
    const std::wstring log = InWindowsForm(dir, "log.txt");
    platform::FileStream first = platform::OpenExclusiveLog(log);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::OpenExclusiveLog(log));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    std::fputs("line\n", first.get());
    // Closes the stream, which writes out the buffered line and ends the exclusive hold that would
    // block the next open.
    first.reset();

    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(log);
    ASSERT_TRUE(file);
    // Four letters and a line feed; a text-mode stream on Windows would have written a carriage
    // return as well and made it six.
    EXPECT_EQ(file.SizeAtOpen(), 5u);
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(platform::ReadOnlyFile::Open(InWindowsForm(dir)));
}

// Notes the messages in the order they arrive. On the third timer tick it stops the timer, whose
// id comes in wParam, and posts quit code 7, which ends the loop.
class Recorder : public platform::Window {
public:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        received.push_back(message);
        if (message == platform::WM_TIMER && ++ticks == 3) {
            platform::KillTimer(this, wParam);
            platform::PostQuitMessage(7);
        }
        return 0;
    }
    std::vector<uint32_t> received;
    int ticks = 0;
};

TEST(Win32Messages, PostsFromAWorkerArriveInOrderThenTimersTickUntilQuit) {
    Recorder window;
    std::vector<bool> posted;
    std::thread worker([&window, &posted] {
        for (uint32_t i = 1; i <= 3; ++i)
            posted.push_back(platform::PostMessage(&window, platform::WM_USER + i, 0, 0));
    });
    // After the join, posted can be read without a lock and the three messages are queued ahead of
    // the first tick.
    worker.join();
    // Without its system window nothing would ever end the loop below.
    ASSERT_EQ(posted, std::vector<bool>(3, true));
    EXPECT_TRUE(window.received.empty()); // never delivered in place
    platform::SetTimer(&window, 5, 10);
    EXPECT_EQ(platform::RunMessageLoop(), 7);
    ASSERT_GE(window.received.size(), 6u);
    EXPECT_EQ(window.received[0], platform::WM_USER + 1);
    EXPECT_EQ(window.received[1], platform::WM_USER + 2);
    EXPECT_EQ(window.received[2], platform::WM_USER + 3);
    EXPECT_EQ(window.received.back(), platform::WM_TIMER);
}

TEST(Win32Messages, AQuitFromAWorkerBeforeTheLoopRunsEndsTheLoop) {
    // A worker may finish before the UI thread enters its loop; its quit waits there.
    // The window's timer ends the loop with another code if the quit was lost.
    Recorder window;
    std::thread worker([] { platform::PostQuitMessage(9); });
    worker.join();
    platform::SetTimer(&window, 5, 10);
    // A result of 7 would mean that Recorder's third tick ended the loop and the worker's quit was
    // lost.
    EXPECT_EQ(platform::RunMessageLoop(), 9);
}

TEST(Win32Messages, APostToADestroyedWindowIsRefused) {
    auto window = std::make_unique<Recorder>();
    // After the reset this pointer is just an identity: the layer has to look it up without
    // following it.
    platform::Window* raw = window.get();
    window.reset();
    EXPECT_FALSE(platform::PostMessage(raw, platform::WM_USER, 0, 0));
    // Anything still queued for the old window would be delivered here, to an object that is gone.
    platform::PumpPendingMessages();
}

TEST(Win32Thread, SuspendedWorkerRunsOnlyAfterResumeAndANeverResumedOneNever) {
    std::atomic<int> runs{0};
    {
        platform::WorkerThread never;
        ASSERT_TRUE(never.Create([&runs] { return static_cast<unsigned>(++runs); }, true));
        EXPECT_TRUE(never.IsRunning());
    }
    // The block above destroyed a suspended worker; its destructor had to return without letting
    // the body run.
    EXPECT_EQ(runs, 0);
    platform::WorkerThread worker;
    ASSERT_TRUE(worker.Create([&runs] { return static_cast<unsigned>(++runs); }, true));
    worker.Resume();
    worker.Wait();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(Win32Process, SnapshotListsThisProgramAfterTheIdleEntry) {
    const std::vector<platform::ProcessEntry> entries = platform::SnapshotProcesses();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().pid, 0u);
    const std::wstring self = platform::GetModuleFileName();
    const std::wstring exe = self.substr(self.find_last_of(L'\\') + 1);
    // Tied to the build target: renaming the test program needs a change here.
    EXPECT_EQ(exe, L"test_platform_win32.exe");
    bool found = false;
    for (const auto& entry : entries)
        found = found || (entry.pid == platform::GetCurrentProcessId() && entry.exeFile == exe);
    EXPECT_TRUE(found);
    EXPECT_FALSE(platform::CreateProcess(L"C:\\no\\such.exe", L"", L""));
}

TEST(Win32Text, Utf8RoundTripsOutsideTheBasicPlane) {
    const std::wstring text = L"tovr \u4eb2 \U0001F600";
    // The last character is two units in the wide text and four bytes in UTF-8; converting the
    // halves one by one would give other bytes.
    EXPECT_EQ(platform::ToUtf8(text), "tovr \xe4\xba\xb2 \xf0\x9f\x98\x80");
    EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(text)), text);
}

} // namespace
