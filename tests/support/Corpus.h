#pragma once
// The archives made by other programs (TARRABEL_CORPUS_DIR) and what expected.tsv
// says each must extract to.
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarrabel::testing {

inline std::string CorpusPath(const std::string& name) { return std::string(TARRABEL_CORPUS_DIR) + "/" + name; }

// One line of expected.tsv. `size` is a number of bytes, "dir", "link" (then
// `target` holds the link's target) or "-" for an archive whose only line is "(fails)".
struct ExpectedRow {
    std::string archive, entry, size, target;
    bool IsFile() const { return !size.empty() && std::isdigit(static_cast<unsigned char>(size[0])); }
    bool Fails() const { return entry == "(fails)"; }
};

inline const std::vector<ExpectedRow>& ExpectedRows() {
    static const std::vector<ExpectedRow> rows = [] {
        std::vector<ExpectedRow> out;
        std::ifstream in(CorpusPath("expected.tsv"));
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
            f.resize(4);
            out.push_back({f[0], f[1], f[2], f[3]});
        }
        return out;
    }();
    return rows;
}

}  // namespace tarrabel::testing
