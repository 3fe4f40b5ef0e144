/*
 * Builds four flat views of the back-end records (extraction rows, self-extractor rows,
 * self-extractor extractions and creation rows), each once on first use and in the records' order,
 * and answers lookups by scanning them from the front. Because a lookup returns the first row
 * whose code matches and whose condition holds, the order of BackendTable decides which back end
 * wins when several serve one code. Extraction and self-extractor codes are compared upper case,
 * creation codes lower case. Every returned pointer points into a function-local static vector,
 * which outlives all callers.
 */
#include "archivers/FormatTable.h"

#include <algorithm>
#include <map>

#include "archivers/VolumeSets.h"
#include "config/PathHelpers.h"
#include "config/TextEncoding.h"

namespace tarrabel {

namespace {

// The views below are read off the back-end records once, in the records' order.

const std::vector<ExtractionRow>& ExtractionRows() {
    static const std::vector<ExtractionRow> rows = [] {
        std::vector<ExtractionRow> out;
        for (const BackendRecord& record : BackendTable())
            for (const ExtractionUse& use : record.extraction) {
                // The record's own flag comes first, then any flags this use also needs;
                // RowPresent demands all of them, so a use that needs a second program counts as
                // present only when both are.
                std::vector<bool ArchiverPresence::*> presence{record.flag};
                presence.insert(presence.end(), use.alsoNeeds.begin(), use.alsoNeeds.end());
                out.push_back({use.codes, use.format, record.kind, record.lib, use.condition, std::move(presence), &record});
            }
        return out;
    }();
    return rows;
}

const std::vector<SelfExtractorRow>& SelfExtractorRows() {
    static const std::vector<SelfExtractorRow> rows = [] {
        std::vector<SelfExtractorRow> out;
        for (const BackendRecord& record : BackendTable())
            if (const auto& d = record.selfExtractor)
                out.push_back({d->code, record.kind, record.lib, d->checkMode, d->condition, d->acceptsPassword});
        return out;
    }();
    return rows;
}

const std::vector<SelfExtractorExtraction>& SelfExtractorExtractions() {
    static const std::vector<SelfExtractorExtraction> rows = [] {
        std::vector<SelfExtractorExtraction> out;
        for (const BackendRecord& record : BackendTable())
            if (record.extractsSelfExtractorsOf)
                out.push_back({record.extractsSelfExtractorsOf, record.kind, record.lib, &record});
        return out;
    }();
    return rows;
}

const std::vector<CreationRow>& CreationRows() {
    static const std::vector<CreationRow> rows = [] {
        std::vector<CreationRow> out;
        for (const BackendRecord& record : BackendTable())
            for (const CreationUse& use : record.creation)
                out.push_back({use.type, record.kind, record.lib, use.condition, &record, &use});
        return out;
    }();
    return rows;
}

}  // namespace

// A volume of a set has the set's code ("name.7z.002" is 7Z), so it is never taken
// for a file of an unknown type.
std::string ArchiveTypeCode(const std::string& path) { return VolumeSetTypeCode(path); }

const ExtractionRow* FindExtractionRow(std::string_view code, const FormatOptions& options) {
    // Upper-casing lets "zip" and "ZIP" both match; when two rows list a code under opposite
    // conditions, the options pick exactly one of them, and a code whose rows all fail gives
    // nullptr.
    std::string upper = AsciiUpper(std::string(code));
    for (const ExtractionRow& row : ExtractionRows()) {
        if (std::find(row.codes.begin(), row.codes.end(), upper) == row.codes.end()) continue;
        if (ConditionHolds(row.condition, options)) return &row;
    }
    return nullptr;
}

bool IsExtractionCode(std::string_view code) {
    // Conditions are ignored here, so a code counts even when no row serves it under the current
    // options.
    const std::string upper = AsciiUpper(std::string(code));
    for (const ExtractionRow& row : ExtractionRows())
        for (std::string_view c : row.codes)
            if (c == upper) return true;
    return false;
}

bool RowPresent(const ExtractionRow& row, const ArchiverPresence& presence) {
    return std::all_of(row.presence.begin(), row.presence.end(), [&](auto flag) { return presence.*flag; });
}

// useUnace32 and confirmOverwrite are forced on so that for ACE the row served by UNACE32 is
// chosen; a row served by a program gives no library.
std::optional<Lib> InspectionLibrary(std::string_view code, const FormatOptions& options) {
    FormatOptions withUnace = options;
    withUnace.useUnace32 = true;
    withUnace.confirmOverwrite = true;
    const ExtractionRow* row = FindExtractionRow(code, withUnace);
    if (!row || row->backend != Backend::Library) return std::nullopt;
    return row->lib;
}

std::span<const SelfExtractorRow> SelfExtractorTable() { return SelfExtractorRows(); }

const SelfExtractorExtraction* FindSelfExtractorExtraction(std::string_view detectedCode) {
    std::string upper = AsciiUpper(std::string(detectedCode));
    for (const auto& row : SelfExtractorExtractions())
        if (upper == row.code) return &row;
    return nullptr;
}

const CreationRow* FindCreationRow(std::string_view code, const FormatOptions& options) {
    // Creation codes are stored lower case, so the input is lowered instead of the rows being
    // raised.
    const std::string lower = AsciiLower(std::string(code));
    for (const auto& row : CreationRows())
        if (lower == row.code && ConditionHolds(row.condition, options)) return &row;
    return nullptr;
}

const CreationRow* FindAllInOneCreationRow(std::string_view code) {
    // Unlike FindCreationRow, conditions are not consulted: the first row of the type marked
    // allInOne is taken.
    const std::string lower = AsciiLower(std::string(code));
    for (const auto& row : CreationRows())
        if (lower == row.code && row.use->allInOne) return &row;
    return nullptr;
}

const std::vector<std::string>& ArchiveTypes() {
    static const std::vector<std::string> types = [] {
        // The map sorts by choicePosition, and emplace keeps the first type seen at a position, so
        // two rows for "zip" under Use7ZipOff and Use7ZipOn at one position give a single "zip".
        std::map<int, std::string> byPosition;
        for (const CreationRow& row : CreationRows()) byPosition.emplace(row.use->choicePosition, row.code);
        std::vector<std::string> out;
        for (auto& [position, type] : byPosition) out.push_back(type);
        return out;
    }();
    return types;
}

std::string MapViewerArchiveType(ViewerTypeDirection direction, const std::string& text) {
    // A name no viewer knows is handed back unchanged, while an unknown code in the other
    // direction gives an empty string.
    if (direction == ViewerTypeDirection::NameToCode) {
        for (const BackendRecord& record : BackendTable())
            if (record.viewer && text == record.viewer->name) return record.viewer->codeOfName;
        return text;
    }
    const std::string code = AsciiUpper(text);
    for (const BackendRecord& record : BackendTable())
        if (record.viewer && std::find(record.viewer->codes.begin(), record.viewer->codes.end(), code) !=
                                 record.viewer->codes.end())
            return record.viewer->name;
    return {};
}

}  // namespace tarrabel
