// The launcher a verified manifest offers for this platform: anything malformed is
// refused by the key of its line, never read in part.
#include "update/selfupdate/LauncherOffer.h"

#include <gtest/gtest.h>

namespace {

const std::wstring kSha(64, L'a');

TEST(LauncherOffer, TheProgramAndItsFilesAreReadInOrder) {
    const KeyValueMap manifest{{L"launcherversion", L"7"},
                               {L"launcherlinux", L"varnoq-downloader:120:" + kSha +
                                                      L";helper.dat:5:" + std::wstring(64, L'B')},
                               {L"launcherwindows", L"varnoq-downloader.exe:1:" + kSha}};
    LauncherOffer offer;
    std::wstring problem;
    ASSERT_EQ(ReadLauncherOffer(manifest, L"linux", offer, problem), LauncherOfferRead::Offered)
        << problem;
    EXPECT_EQ(offer.version, 7);
    ASSERT_EQ(offer.files.size(), 2u);
    EXPECT_EQ(offer.files[0].name, L"varnoq-downloader");
    EXPECT_EQ(offer.files[0].digest.size, 120u);
    EXPECT_EQ(offer.files[0].digest.sha256[0], 0xaa);
    EXPECT_EQ(offer.files[1].name, L"helper.dat");
    EXPECT_EQ(offer.files[1].digest.sha256[31], 0xbb);
    ASSERT_EQ(ReadLauncherOffer(manifest, L"windows", offer, problem), LauncherOfferRead::Offered);
    EXPECT_EQ(offer.files.size(), 1u);
    // A platform the manifest offers nothing for, and a manifest of before the lines.
    EXPECT_EQ(ReadLauncherOffer(manifest, L"mac", offer, problem), LauncherOfferRead::None);
    EXPECT_EQ(ReadLauncherOffer({{L"release", L"3"}}, L"linux", offer, problem),
              LauncherOfferRead::None);
}

TEST(LauncherOffer, MalformedLinesAreRefusedByTheirKey) {
    struct OfferCase {
        std::wstring version; // empty: no launcherversion line
        std::wstring files;
        const wchar_t* problem;
    };
    const std::wstring good = L"varnoq-downloader:1:" + kSha;
    const OfferCase cases[] = {
        {L"", good, L"launcherversion"},
        {L"0", good, L"launcherversion"},
        {L"-2", good, L"launcherversion"},
        {L"1000000000", good, L"launcherversion"},
        {L"2x", good, L"launcherversion"},
        {L"2", L"", L"launcherlinux"},
        {L"2", good + L";", L"launcherlinux"},
        {L"2", L"varnoq-downloader:1:" + std::wstring(63, L'a'), L"launcherlinux"},
        {L"2", L"varnoq-downloader::" + kSha, L"launcherlinux"},
        {L"2", L"varnoq-downloader:-1:" + kSha, L"launcherlinux"},
        {L"2", L"varnoq-downloader:1", L"launcherlinux"},
        // A name that leaves the launcher's folder, or names a folder.
        {L"2", L"..:1:" + kSha, L"launcherlinux"},
        {L"2", L"../config_plok.ini:1:" + kSha, L"launcherlinux"},
        {L"2", good + L";sub\\x.dll:1:" + kSha, L"launcherlinux"},
        {L"2", good + L";C:x.dll:1:" + kSha, L"launcherlinux"},
        {L"2", good + L";" + good, L"launcherlinux"},
    };
    for (const OfferCase& c : cases) {
        KeyValueMap manifest{{L"launcherlinux", c.files}};
        if (!c.version.empty())
            manifest[L"launcherversion"] = c.version;
        LauncherOffer offer;
        std::wstring problem;
        EXPECT_EQ(ReadLauncherOffer(manifest, L"linux", offer, problem),
                  LauncherOfferRead::Malformed)
            << c.version << " " << c.files;
        EXPECT_EQ(problem, c.problem) << c.files;
    }
}

} // namespace
