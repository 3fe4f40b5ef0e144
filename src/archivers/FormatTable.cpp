#include "archivers/FormatTable.h"

#include <algorithm>
#include <array>

#include "archivers/VolumeSets.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {

namespace {

using P = ArchiverPresence;

const std::vector<ExtractionRow>& Rows() {
    static const std::vector<ExtractionRow> rows = {
        {{"LZH"}, "LHA", Backend::Library, Lib::Unlha, RowCondition::Always, {&P::IsUnLha32}},
        {{"ZIP"}, "ZIP", Backend::Library, Lib::UnZip, RowCondition::Use7ZipOff, {&P::IsUnZip32}},
        {{"ZIP"}, "ZIP", Backend::Library, Lib::SevenZip, RowCondition::Use7ZipOn, {&P::Is7Zip32}},
        {{"CAB"}, "Cabinet", Backend::Library, Lib::Cab, RowCondition::Always, {&P::IsCab32}},
        {{"GCA"}, "GCA", Backend::Library, Lib::UnGCA, RowCondition::Always, {&P::IsUnGCA32}},
        {{"RAR"}, "RAR", Backend::Library, Lib::Unrar, RowCondition::Always, {&P::IsUnRAR32}},
        {{"7Z"}, "7-Zip", Backend::Library, Lib::SevenZip, RowCondition::Always, {&P::Is7Zip32}},
        {{"YZ1"}, "YZ1", Backend::Library, Lib::Yz1, RowCondition::Always, {&P::IsYz1}},
        {{"YZ2", "YZ2A6"}, "YZ2", Backend::Yz2Dec, std::nullopt, RowCondition::Yz2UseDec, {&P::IsYZ2DEC}},
        {{"YZ2", "YZ2A6"}, "YZ2", Backend::Library, Lib::Yz2, RowCondition::Yz2UseLibrary, {&P::IsYz2}},
        {{"ARJ"}, "ARJ", Backend::Library, Lib::Unarj, RowCondition::Always, {&P::IsUnARJ32}},
        // Besides the four codes of the original, the short names tar archives commonly carry.
        {{"TAR", "GZ", "Z", "BZ2", "TGZ", "TBZ", "TBZ2", "TAZ", "XZ", "TXZ"}, "tar", Backend::Library, Lib::Tar, RowCondition::Always, {&P::IsTAR32}},
        {{"BZA", "GZA"}, "BGA", Backend::Library, Lib::Bga, RowCondition::Always, {&P::IsBGA32}},
        {{"BEL"}, "BEL", Backend::Library, Lib::Unbel, RowCondition::Always, {&P::IsUnBEL32}},
        {{"IMP"}, "IMP", Backend::Library, Lib::UnImp, RowCondition::Always, {&P::IsUnIMP32}},
        {{"KTY"}, "KTY", Backend::Library, Lib::Kty, RowCondition::Always, {&P::IsKTY32}},
        {{"ACE"}, "ACE", Backend::Library, Lib::Unace, RowCondition::AceUnace32, {&P::IsUnACE32, &P::IsUnACEV2}},
        {{"ACE"}, "ACE", Backend::Ace2, Lib::UnAceV2, RowCondition::AceOtherwise, {&P::IsUnACEV2}},
        {{"RK"}, "RK", Backend::RkExe, std::nullopt, RowCondition::Always, {&P::IsRKEXE}},
        {{"BH"}, "BH", Backend::Library, Lib::Bh, RowCondition::Always, {&P::IsBh32}},
        {{"PQA"}, "PAQAR", Backend::Library, Lib::Paqar, RowCondition::Always, {&P::IsPaqar32}},
        {{"HKI"}, "HKI", Backend::Library, Lib::UnHki, RowCondition::Always, {&P::IsUnHki32}},
    };
    return rows;
}

constexpr std::array<SelfExtractorRow, 17> kSelfExtractors = {{
    {"LZH", Backend::Library, Lib::Unlha, 0, SelfExtractorCondition::Always, false},
    {"ZIP", Backend::Library, Lib::UnZip, 0, SelfExtractorCondition::UnZipChosen, false},
    {"CAB", Backend::Library, Lib::Cab, 0, SelfExtractorCondition::Always, false},
    {"GCA", Backend::Library, Lib::UnGCA, 8, SelfExtractorCondition::Always, false},
    {"RAR", Backend::Library, Lib::Unrar, 0, SelfExtractorCondition::Always, false},
    {"7Z", Backend::Library, Lib::SevenZip, 0, SelfExtractorCondition::Always, false},
    {"YZ1", Backend::Library, Lib::Yz1, 0, SelfExtractorCondition::Always, true},
    {"YZ2", Backend::Library, Lib::Yz2, 0, SelfExtractorCondition::Yz2UseLibrary, false},
    {"ARJ", Backend::Library, Lib::Unarj, 0, SelfExtractorCondition::Always, false},
    {"TAR", Backend::Library, Lib::Tar, 0, SelfExtractorCondition::Always, false},
    {"BGA", Backend::Library, Lib::Bga, 0, SelfExtractorCondition::Always, false},
    {"IMP", Backend::Library, Lib::UnImp, 0, SelfExtractorCondition::Always, false},
    {"ACE", Backend::Library, Lib::Unace, 0, SelfExtractorCondition::BothAce, false},
    {"RK", Backend::RkExe, std::nullopt, 0, SelfExtractorCondition::Always, false},
    {"BH", Backend::Library, Lib::Bh, 0, SelfExtractorCondition::Always, false},
    {"PQA", Backend::Library, Lib::Paqar, 0, SelfExtractorCondition::Always, false},
    {"HKI", Backend::Library, Lib::UnHki, 0, SelfExtractorCondition::Always, false},
}};

// A self-extracting ZIP always goes to UnZip32 and an ACE one to UNACEV2.
constexpr std::array<SelfExtractorExtraction, 11> kSelfExtractorExtraction = {{
    {"LZH", Backend::Library, Lib::Unlha},
    {"ZIP", Backend::Library, Lib::UnZip},
    {"CAB", Backend::Library, Lib::Cab},
    {"GCA", Backend::Library, Lib::UnGCA},
    {"RAR", Backend::Library, Lib::Unrar},
    {"7Z", Backend::Library, Lib::SevenZip},
    {"YZ1", Backend::Library, Lib::Yz1},
    {"IMP", Backend::Library, Lib::UnImp},
    {"ACE", Backend::Ace2, Lib::UnAceV2},
    {"RK", Backend::RkExe, Lib::Unlha},
    {"BH", Backend::Library, Lib::Bh},
}};

constexpr std::array<CreationRow, 15> kCreation = {{
    {"lzh", Backend::Library, Lib::Unlha, RowCondition::Always},
    {"zip", Backend::Library, Lib::Zip, RowCondition::Use7ZipOff},
    {"zip", Backend::Library, Lib::SevenZip, RowCondition::Use7ZipOn},
    {"cab", Backend::Library, Lib::Cab, RowCondition::Always},
    {"7z", Backend::Library, Lib::SevenZip, RowCondition::Always},
    {"yz1", Backend::Library, Lib::Yz1, RowCondition::Always},
    {"tar", Backend::Library, Lib::Tar, RowCondition::Always},
    {"gz", Backend::Library, Lib::Tar, RowCondition::Always},
    {"bz2", Backend::Library, Lib::Tar, RowCondition::Always},
    {"bza", Backend::Library, Lib::Bga, RowCondition::Always},
    {"gza", Backend::Library, Lib::Bga, RowCondition::Always},
    {"yz2", Backend::Yz2Enc, std::nullopt, RowCondition::Always},
    {"rk", Backend::RkExe, std::nullopt, RowCondition::Always},
    {"bh", Backend::Library, Lib::Bh, RowCondition::Always},
    {"pqa", Backend::Library, Lib::Paqar, RowCondition::Always},
}};

}  // namespace

// A volume of a set has the set's code ("name.7z.002" is 7Z), so it is never taken
// for a file of an unknown type.
std::string ArchiveTypeCode(const std::string& path) { return VolumeSetTypeCode(path); }

bool ConditionHolds(RowCondition condition, const FormatOptions& o) {
    switch (condition) {
        case RowCondition::Always: return true;
        case RowCondition::Use7ZipOff: return !o.use7Zip;
        case RowCondition::Use7ZipOn: return o.use7Zip;
        case RowCondition::Yz2UseDec: return o.yz2UseDec;
        case RowCondition::Yz2UseLibrary: return !o.yz2UseDec;
        case RowCondition::AceUnace32: return o.useUnace32 && o.confirmOverwrite;
        case RowCondition::AceOtherwise: return !(o.useUnace32 && o.confirmOverwrite);
    }
    return false;
}

std::span<const ExtractionRow> ExtractionTable() { return Rows(); }

const ExtractionRow* FindExtractionRow(std::string_view code, const FormatOptions& options) {
    std::string upper = AsciiUpper(std::string(code));
    for (const ExtractionRow& row : Rows()) {
        if (std::find(row.codes.begin(), row.codes.end(), upper) == row.codes.end()) continue;
        if (ConditionHolds(row.condition, options)) return &row;
    }
    return nullptr;
}

bool IsExtractionCode(std::string_view code) {
    const std::string upper = AsciiUpper(std::string(code));
    for (const ExtractionRow& row : Rows())
        for (std::string_view c : row.codes)
            if (c == upper) return true;
    return false;
}

bool RowPresent(const ExtractionRow& row, const ArchiverPresence& presence) {
    return std::all_of(row.presence.begin(), row.presence.end(), [&](auto flag) { return presence.*flag; });
}

std::optional<Lib> InspectionLibrary(std::string_view code, const FormatOptions& options) {
    FormatOptions withUnace = options;
    withUnace.useUnace32 = true;
    withUnace.confirmOverwrite = true;
    const ExtractionRow* row = FindExtractionRow(code, withUnace);
    if (!row || row->backend != Backend::Library) return std::nullopt;
    return row->lib;
}

std::span<const SelfExtractorRow> SelfExtractorTable() { return kSelfExtractors; }

std::span<const SelfExtractorExtraction> SelfExtractorExtractionTable() { return kSelfExtractorExtraction; }

const SelfExtractorExtraction* FindSelfExtractorExtraction(std::string_view detectedCode) {
    std::string upper = AsciiUpper(std::string(detectedCode));
    for (const auto& row : kSelfExtractorExtraction)
        if (upper == row.code) return &row;
    return nullptr;
}

std::span<const CreationRow> CreationTable() { return kCreation; }

const CreationRow* FindCreationRow(std::string_view code, const FormatOptions& options) {
    std::string lower(code);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const auto& row : kCreation)
        if (lower == row.code && ConditionHolds(row.condition, options)) return &row;
    return nullptr;
}

std::string MapViewerArchiveType(ViewerTypeDirection direction, const std::string& text) {
    if (direction == ViewerTypeDirection::NameToCode) {
        if (text == "SevenZip") return "7z";
        if (text == "Paqar") return "PQA";
        return text;
    }
    std::string code = AsciiUpper(text);
    if (code == "7Z") return "SevenZip";
    if (code == "YZ2" || code == "YZ2A6") return "YZ2";
    if (code == "PQA") return "Paqar";
    static constexpr std::array<std::string_view, 16> kThemselves = {
        "LZH", "ZIP", "CAB", "GCA", "RAR", "YZ1", "ARJ", "TAR", "BGA", "BEL", "IMP", "KTY", "ACE", "RK", "BH", "HKI"};
    return std::find(kThemselves.begin(), kThemselves.end(), code) != kThemselves.end() ? code : std::string();
}

}  // namespace tarrabel
