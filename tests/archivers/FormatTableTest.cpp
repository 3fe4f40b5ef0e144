// The format table: which back end serves a type code under which settings.
#include <gtest/gtest.h>

#include <set>

#include "archivers/FormatTable.h"

namespace tarrabel {
namespace {

// Backend defaults to Library and lib to none. A case that expects no row, or a program back end,
// can therefore leave them out.
struct ExtractionCase {
    std::string path;
    FormatOptions options;
    bool found;
    Backend backend = Backend::Library;
    std::optional<Lib> lib = std::nullopt;
};

// FormatOptions fields left out of a designated initializer keep their defaults, so each option
// set differs from none in just the fields it names.
TEST(FormatTableTest, ExtractionRowByTypeCodeAndSettings) {
    FormatOptions none;
    FormatOptions use7Zip{.use7Zip = true};
    FormatOptions useDec{.yz2UseDec = true};
    FormatOptions unace{.useUnace32 = true, .confirmOverwrite = true};
    FormatOptions unaceNoConfirm{.useUnace32 = true, .confirmOverwrite = false};
    FormatOptions confirmOnly{.confirmOverwrite = true};
    // Type codes are matched regardless of case, for example "Lzh". ACE goes to the Unace library
    // only when useUnace32 and confirmOverwrite are both set; every other ACE case goes to Ace2
    // with UnAceV2. For yz2, useDec moves extraction from the Yz2 library to the yz2dec program.
    const std::vector<ExtractionCase> cases = {
        {"/in/a.tar.gz", none, true, Backend::Library, Lib::Tar},  // the last extension decides
        {"/in/ARCHIVE.Lzh", none, true, Backend::Library, Lib::Unlha},
        {"/in/a.Z", none, true, Backend::Library, Lib::Tar},
        {"/in/a.gza", none, true, Backend::Library, Lib::Bga},
        {"/in/readme", none, false},  // no dot: the code is README
        {"/in/a.exe", none, false},   // detected, not in the table
        {"/in/a.zip", none, true, Backend::Library, Lib::UnZip},
        {"/in/a.zip", use7Zip, true, Backend::Library, Lib::SevenZip},
        {"/in/a.yz2a6", none, true, Backend::Library, Lib::Yz2},
        {"/in/a.yz2", useDec, true, Backend::Yz2Dec, std::nullopt},
        {"/in/a.ace", unace, true, Backend::Library, Lib::Unace},
        {"/in/a.ace", unaceNoConfirm, true, Backend::Ace2, Lib::UnAceV2},
        {"/in/a.ace", confirmOnly, true, Backend::Ace2, Lib::UnAceV2},
        {"/in/a.rk", none, true, Backend::RkExe, std::nullopt},
        {"/in/a.pqa", none, true, Backend::Library, Lib::Paqar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // ArchiveTypeCode takes the code from the path's last extension. FindExtractionRow gives
        // nullptr when no row fits the code under these options.
        const ExtractionRow* row = FindExtractionRow(ArchiveTypeCode(c.path), c.options);
        ASSERT_EQ(row != nullptr, c.found);
        if (!row) continue;
        EXPECT_EQ(row->backend, c.backend);
        EXPECT_EQ(row->lib, c.lib);
    }
}

// Choosing the Unace row is not enough on its own: RowPresent needs both IsUnACEV2 and IsUnACE32.
TEST(FormatTableTest, UnaceRowNeedsBothAceLibraries) {
    const ExtractionRow* row = FindExtractionRow("ACE", {.useUnace32 = true, .confirmOverwrite = true});
    ASSERT_NE(row, nullptr);
    ArchiverPresence presence;
    presence.IsUnACEV2 = true;
    EXPECT_FALSE(RowPresent(*row, presence));  // such an archive is skipped, not sent to UNACEV2
    presence.IsUnACE32 = true;
    EXPECT_TRUE(RowPresent(*row, presence));
}

// Inspection takes lower-case codes. It gives no library when the code is served by a program (yz2
// with yz2dec, or rk) or has no row at all, as with "txt".
TEST(FormatTableTest, InspectionUsesTheLibraryOfEachCode) {
    EXPECT_EQ(InspectionLibrary("zip", {}), Lib::UnZip);
    EXPECT_EQ(InspectionLibrary("zip", {.use7Zip = true}), Lib::SevenZip);
    EXPECT_EQ(InspectionLibrary("ace", {}), Lib::Unace);  // UNACEV2 cannot be asked
    EXPECT_EQ(InspectionLibrary("bz2", {}), Lib::Tar);
    EXPECT_EQ(InspectionLibrary("yz2", {.yz2UseDec = true}), std::nullopt);
    EXPECT_EQ(InspectionLibrary("rk", {}), std::nullopt);
    EXPECT_EQ(InspectionLibrary("txt", {}), std::nullopt);
}

// The table order matters: in InspectionTest, detection keeps the last type that accepts, so for
// example BH, which comes after RK, overrides RK when both accept.
TEST(FormatTableTest, SelfExtractorsAreAskedInTableOrder) {
    std::vector<std::string> order;
    for (const SelfExtractorRow& row : SelfExtractorTable()) order.push_back(row.code);
    EXPECT_EQ(order, (std::vector<std::string>{"LZH", "ZIP", "CAB", "GCA", "RAR", "7Z", "YZ1", "YZ2", "ARJ", "TAR",
                                               "BGA", "IMP", "ACE", "RK", "BH", "PQA", "HKI"}));

    // What extracts a detected type: ZIP always by UnZip32, ACE by UNACEV2, TAR never.
    ASSERT_NE(FindSelfExtractorExtraction("ZIP"), nullptr);
    EXPECT_EQ(FindSelfExtractorExtraction("ZIP")->lib, Lib::UnZip);
    EXPECT_EQ(FindSelfExtractorExtraction("ACE")->backend, Backend::Ace2);
    EXPECT_EQ(FindSelfExtractorExtraction("RK")->backend, Backend::RkExe);
    // These detected types, and the empty code, have no way to be extracted as a self-extractor,
    // so nullptr comes back.
    for (const char* code : {"TAR", "BGA", "ARJ", "YZ2", "PQA", "HKI", ""})
        EXPECT_EQ(FindSelfExtractorExtraction(code), nullptr) << code;
}

// Creation has its own table. ZIP is created with Zip, not UnZip. Codes match regardless of case,
// and GCA has no creation row.
TEST(FormatTableTest, CreationBackEnds) {
    EXPECT_EQ(FindCreationRow("ZIP", {})->lib, Lib::Zip);
    EXPECT_EQ(FindCreationRow("zip", {.use7Zip = true})->lib, Lib::SevenZip);
    EXPECT_EQ(FindCreationRow("gz", {})->lib, Lib::Tar);
    EXPECT_EQ(FindCreationRow("yz2", {})->backend, Backend::Yz2Enc);
    EXPECT_EQ(FindCreationRow("rk", {})->backend, Backend::RkExe);
    EXPECT_EQ(FindCreationRow("gca", {}), nullptr);  // extraction only
}

// A library added to the enum without its record, or two records under one key in
// "DllStatus.ini", would be found only when that format is used.
TEST(FormatTableTest, EveryLibraryHasOneRecordAndEveryStatusKeyIsUnique) {
    // This walks every value from 0 to kLibCount - 1 as a Lib. BackendOf must return the record of
    // that very library.
    for (size_t i = 0; i < kLibCount; ++i) {
        const Lib lib = static_cast<Lib>(i);
        EXPECT_EQ(BackendOf(lib).lib, lib) << i;
    }
    // set::insert returns false in .second for a duplicate, so each repeated status key or file
    // name fails with its name shown.
    std::set<std::string> keys, files;
    for (const BackendRecord& record : BackendTable()) {
        EXPECT_TRUE(keys.insert(record.statusKey).second) << record.statusKey;
        EXPECT_TRUE(files.insert(record.fileName).second) << record.fileName;
        EXPECT_NE(record.flag, nullptr) << record.statusKey;
        // Every library record with extraction types must also have the text that describes its
        // extraction.
        if (record.kind == Backend::Library && !record.extraction.empty()) {
            EXPECT_NE(record.extractionText, nullptr) << record.statusKey;
        }
    }
    // The types archive mode offers, in the order of its type box.
    EXPECT_EQ(ArchiveTypes(), (std::vector<std::string>{"lzh", "zip", "cab", "yz1", "yz2", "tar", "gz", "bz2", "bza",
                                                        "gza", "rk", "bh", "7z", "pqa"}));
}

// Codes map to viewer names regardless of case, and YZ2A6 and yz2 both give "YZ2". A type without
// a viewer name, or an empty code, gives "". The reverse direction returns the code as the table
// holds it: "7z" in lower case, "PQA" in upper case.
TEST(FormatTableTest, ViewerTypeNames) {
    const std::vector<std::pair<std::string, std::string>> codeToName = {
        {"7z", "SevenZip"}, {"YZ2A6", "YZ2"}, {"yz2", "YZ2"}, {"pqa", "Paqar"}, {"lzh", "LZH"},
        {"BGA", "BGA"},     {"hki", "HKI"},   {"gz", ""},     {"BZA", ""},      {"exe", ""}, {"", ""}};
    for (auto& [code, name] : codeToName)
        EXPECT_EQ(MapViewerArchiveType(ViewerTypeDirection::CodeToName, code), name) << code;
    EXPECT_EQ(MapViewerArchiveType(ViewerTypeDirection::NameToCode, "SevenZip"), "7z");
    EXPECT_EQ(MapViewerArchiveType(ViewerTypeDirection::NameToCode, "Paqar"), "PQA");
    EXPECT_EQ(MapViewerArchiveType(ViewerTypeDirection::NameToCode, "LZH"), "LZH");
}

}  // namespace
}  // namespace tarrabel
