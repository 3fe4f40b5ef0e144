/*
 * Builds the archive-options dialog from one table of controls. The constructor makes one panel
 * per tab, then creates one widget per table row on that row's tab, adding each to `controls_` in
 * table order. Form_Load copies the stored settings into those widgets. Btn_OK_Click reads them
 * back and writes every entry in one call before accepting. Both rely on index i of Controls()
 * matching index i of `controls_`, so adding an option takes only a new table row.
 */
#include "options/frmOptionArc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/Settings.h"

namespace tarrabel {
namespace {

// Check is stored as an integer 0/1, Combo as the text of the chosen item, and Text as whatever
// was typed.
enum class ControlKind { Check, Combo, Text };

// One control of the dialog: where it sits, what it shows and which key it edits.
struct OptionControl {
    // Indexes the constructor's panels, so it must stay below kTabCount.
    int tab;  // 0-based
    const char* name;
    ControlKind kind;
    // Its section and key name become the ini entry written on OK.
    const SettingKey* key;
    const char* caption;              // the check box's text, or the label above the control
    // The stored value is matched against these texts, and the chosen text is written back as it
    // is, so each item must be the stored form of its value.
    std::vector<const char*> items;   // a combo box's choices
    std::vector<const char*> hints;   // lines under the control
    const char* unit;                 // beside a text box, or ""
};

// Tab captions in tab order; a control's `tab` indexes this array.
const char* const kTabCaptions[] = {"圧縮", "LZH", "ZIP", "ZIP(7zip.dll)", "CAB", "7ZIP", "GZ",
                                    "BZ2",  "BZA", "GZA", "BH",  "RK",           "YZ2", "PAQAR"};
// Must equal the number of captions, since the constructor reads kTabCaptions[tab] for each tab up
// to it.
constexpr int kTabCount = 14;

const std::vector<const char*> kZeroToNine = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::vector<const char*> kOneToNine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::vector<const char*> kLowHighDefault = {"1...Low", "9...High(Default)"};

// In the order the dialog loads and writes them.
const std::vector<OptionControl>& Controls() {
    using namespace keys;
    // A function-local static is built once on first use, so every loop that calls Controls() sees
    // the same vector in the same order.
    static const std::vector<OptionControl> controls = {
        {0, "GENARC_chkUse7zip", ControlKind::Check, &GeneralArcUse7Zip, "ZIPの圧縮に7zip32.dllを使う", {}, {}, ""},
        {1, "LZH_cmbArchiveLevel", ControlKind::Combo, &LzhArchiveLevel, "圧縮レベル[jm]",
         {"lh0", "lh1", "lh5", "lh6", "lh7", "Auto"},
         {"lh0...No Compress", "lh1...LHarc Compatible", "lh5...Default", "lh6...LHA Ver 2.6x Compatible",
          "lh7...Highest", "Auto...Very Slow(lh0-7を総当たりで一番圧縮率が高いものにする)"},
         ""},
        {1, "LZH_txtHuffmanBufferSize", ControlKind::Text, &LzhHuffmanBufferSize, "Huffmanバッファサイズ[je]", {},
         {"デフォルト16384Bytes", "Max 32768 - Min 4096"}, "Bytes"},
        {2, "ZIP_cmbArchiveLevel", ControlKind::Combo, &ZipArchiveLevel, "圧縮率・速度設定[#]", kZeroToNine,
         {"0...No Compress", "1...Fastest(Low)", "6...Default", "9...Slow(High)"}, ""},
        {3, "ZIP_7z_cmbArchiveLevel", ControlKind::Combo, &ZipArchiveLevel7z, "圧縮レベル[mx]", kZeroToNine,
         {"0...No Compress", "1...Fastest(Low)", "5...Default", "9...Slow(High)"}, ""},
        {3, "ZIP_7z_cmbArchiveMethod", ControlKind::Combo, &ZipArchiveMethod7z, "圧縮方法[mm]",
         {"Copy", "Deflate", "Deflate64", "BZip2"}, {}, ""},
        {3, "ZIP_7z_txtDeflateMem", ControlKind::Text, &ZipDeflateMem7z, "Deflateエンコーダ用メモリ[mfb]", {},
         {"Default 32MBytes", "3MBytes - 64MBytes"}, "MBytes"},
        {3, "ZIP_7z_txtDeflatePass", ControlKind::Text, &ZipDeflatePass7z, "Deflateエンコーダパス[mpass]", {},
         {"Default 1", "1 - 3"}, ""},
        {4, "CAB_cmbArchiveType", ControlKind::Combo, &CabArchiveType, "圧縮方式[m]", {"MSZIP", "LZX", "NoCompress"},
         {"MSZIP...Default(Fastest)", "LZX/15...Fast(Low)", "LZX/21...Slow(Highest)"}, ""},
        {4, "CAB_cmbLZXArchiveLevel", ControlKind::Combo, &CabLZXArchiveLevel, "圧縮率（LZX方式のみ）",
         {"15", "16", "17", "18", "19", "20", "21"}, {}, ""},
        {5, "SevenZIP_cmbArchiveLevel", ControlKind::Combo, &SevenZArchiveLevel, "圧縮レベル[mx]", kZeroToNine,
         {"0...No Compress", "1...Fast", "5...Normal", "9...Ultra"}, ""},
        {5, "SevenZIP_chkSolid", ControlKind::Check, &SevenZSolidMode, "ソリッドモード使用[ms]", {}, {}, ""},
        {5, "SevenZIP_cmbFilter", ControlKind::Check, &SevenZFilter, "使用実行可能ファイルのフィルタ使用[mf]", {}, {}, ""},
        {5, "SevenZIP_HeaderComp", ControlKind::Check, &SevenZHeaderComp, "書庫ヘッダ圧縮[mhc]", {}, {}, ""},
        {5, "SevenZIP_CompleteHeaderComp", ControlKind::Check, &SevenZCompleteHeaderComp, "完全書庫ヘッダ圧縮[mhcf]",
         {}, {}, ""},
        {6, "GZ_cmbArchiveLevel", ControlKind::Combo, &GzArchiveLevel, "圧縮レベル[N]", kOneToNine,
         {"1...Low", "6...Default", "9...High"}, ""},
        {7, "BZ2_cmbArchiveLevel", ControlKind::Combo, &Bz2ArchiveLevel, "圧縮レベル[N]", kOneToNine, kLowHighDefault, ""},
        {8, "BZA_cmbArchiveLevel", ControlKind::Combo, &BzaArchiveLevel, "圧縮レベル[N]", kOneToNine, kLowHighDefault, ""},
        {9, "GZA_cmbArchiveLevel", ControlKind::Combo, &GzaArchiveLevel, "圧縮レベル[N]", kOneToNine, kLowHighDefault, ""},
        {10, "BH_cmbArchiveLevel", ControlKind::Combo, &BhArchiveLevel, "圧縮レベル[m]",
         {"store", "deflate/superfast", "deflate/fast", "fuse", "deflate/normal", "deflate/extra"},
         {"store...Lowest", "deflate/normal...Default", "deflate/extra...Highest"}, ""},
        {11, "RK_cmbArchiveLevel", ControlKind::Combo, &RkArchiveLevel, "圧縮レベル[m]",
         {"mf1", "mf2", "mf3", "mn1", "mn2", "mn3", "mx1", "mx2", "mx3"},
         {"mf1-mf3...Fast Mode", "mn1-mn3...Normal Mode(Default mn1)", "mx1-mx3...Max Mode"}, ""},
        {11, "RK_cmbWAVArchiveLevel", ControlKind::Combo, &RkWAVArchiveLevel, "WAV圧縮レベル[mw]",
         {"mwf", "mwn", "mwx"}, {"mwf...Fast Mode", "mwn...Normal Mode", "mwx...Max Mode"}, ""},
        {12, "YZ2_txtBufferSize", ControlKind::Text, &Yz2BufferSize, "圧縮バッファサイズ[--buffer-size]", {},
         {"1MBytes - 255MBytes", "Default 8MBytes"}, "MBytes"},
        {12, "YZ2_chkPPM", ControlKind::Check, &Yz2PPM, "PPMアルゴリズムで圧縮する", {}, {}, ""},
        {13, "PAQAR_cmbArchiveLevel", ControlKind::Combo, &PaqarArchiveLevel, "圧縮レベル[m]", kZeroToNine,
         {"0...Fast", "2...Normal(Default)", "9...High"}, ""},
    };
    return controls;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The stored form of a key as a control shows it: integers in decimal.
std::string StoredText(const Settings& settings, const SettingKey& key) {
    // Integer keys are shown in decimal so a combo can match them by text, e.g. Int 6 becomes "6",
    // found among kZeroToNine.
    return key.kind == SettingKind::Text ? settings.Text(key) : std::to_string(settings.Int(key));
}

}  // namespace

frmOptionArc::frmOptionArc(std::string programFolder, QWidget* parent)
    : QDialog(parent), programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("frmOptionArc"));
    setWindowTitle(QStringLiteral("Option-Archive-"));
    if (parent) setWindowIcon(parent->windowIcon());

    TabStrip1 = new QTabWidget(this);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    std::vector<QVBoxLayout*> panels;
    // One vertical layout per tab, kept in `panels` so each control is placed on the panel its
    // `tab` names.
    for (int tab = 0; tab < kTabCount; ++tab) {
        auto* panel = new QWidget(TabStrip1);
        panel->setObjectName(QStringLiteral("Picture1_%1").arg(tab));
        auto* layout = new QVBoxLayout(panel);
        panels.push_back(layout);
        TabStrip1->addTab(panel, QString::fromUtf8(kTabCaptions[tab]));
    }
    // Only the first tab gets a tooltip.
    TabStrip1->setTabToolTip(0, QStringLiteral("圧縮の設定を行います。"));

    for (const OptionControl& c : Controls()) {
        QVBoxLayout* layout = panels[static_cast<size_t>(c.tab)];
        QWidget* control = nullptr;
        if (c.kind == ControlKind::Check) {
            control = new QCheckBox(QString::fromUtf8(c.caption));
            layout->addWidget(control);
        } else {
            auto* label = new QLabel(QString::fromUtf8(c.caption));
            layout->addWidget(label);
            if (c.kind == ControlKind::Combo) {
                auto* combo = new QComboBox;
                for (const char* item : c.items) combo->addItem(QString::fromUtf8(item));
                control = combo;
            } else {
                control = new QLineEdit;
            }
            // The label becomes the control's buddy, tying the two together for focus.
            label->setBuddy(control);
            auto* row = new QHBoxLayout;
            row->addWidget(control);
            // The unit label is added only when the unit string is non-empty.
            if (*c.unit) row->addWidget(new QLabel(QString::fromUtf8(c.unit)));
            row->addStretch(1);
            layout->addLayout(row);
        }
        // This object name is what Control() searches for.
        control->setObjectName(QString::fromLatin1(c.name));
        for (const char* hint : c.hints) {
            auto* line = new QLabel(QString::fromUtf8(hint));
            // Hint lines are indented under the control they describe.
            line->setIndent(12);
            layout->addWidget(line);
        }
        layout->addSpacing(6);
        // Pushed in table order, so controls_[i] is always the widget of Controls()[i]; the
        // loaders cast it by that row's kind.
        controls_.push_back(control);
    }
    // A closing stretch keeps each panel's controls packed at the top.
    for (QVBoxLayout* layout : panels) layout->addStretch(1);

    Btn_OK = new QPushButton(QStringLiteral("OK"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setDefault(true);
    Btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    connect(Btn_OK, &QPushButton::clicked, this, &frmOptionArc::Btn_OK_Click);
    connect(Btn_Cancel, &QPushButton::clicked, this, &frmOptionArc::Btn_Cancel_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TabStrip1);
    layout->addLayout(buttons);
    // Fourteen tabs do not fit a narrow window: the strip scrolls.
    TabStrip1->setUsesScrollButtons(true);
    // Integer division gives a minimum width of 293 pixels.
    setMinimumWidth(4400 / 15);

    // Loaded only after every widget exists, since Form_Load indexes controls_ across the whole
    // table.
    Form_Load();
}

void frmOptionArc::Form_Load() {
    // The settings are read fresh from the program folder on each load.
    const Settings settings(programFolder_);
    for (size_t i = 0; i < Controls().size(); ++i) {
        const OptionControl& c = Controls()[i];
        QWidget* control = controls_[i];
        if (c.kind == ControlKind::Check) {
            // Any nonzero integer shows as checked; OK writes it back as "1".
            static_cast<QCheckBox*>(control)->setChecked(settings.Int(*c.key) != 0);
        } else if (c.kind == ControlKind::Combo) {
            auto* combo = static_cast<QComboBox*>(control);
            const QString stored = Q(StoredText(settings, *c.key));
            // A value written by hand outside the choices is shown and kept as it is.
            if (combo->findText(stored) < 0) combo->addItem(stored);
            combo->setCurrentIndex(combo->findText(stored));
        } else {
            static_cast<QLineEdit*>(control)->setText(Q(StoredText(settings, *c.key)));
        }
    }
}

// Linear search of the created controls by object name; returns nullptr when no control has that
// name.
QWidget* frmOptionArc::Control(const QString& name) const {
    for (QWidget* control : controls_)
        if (control->objectName() == name) return control;
    return nullptr;
}

void frmOptionArc::Btn_OK_Click() {
    std::vector<IniEntry> entries;
    for (size_t i = 0; i < Controls().size(); ++i) {
        const OptionControl& c = Controls()[i];
        QWidget* control = controls_[i];
        std::string value;
        // Each kind is read back the way Form_Load filled it: check boxes as "1"/"0", combos as
        // their current text, text boxes as typed.
        if (c.kind == ControlKind::Check)
            value = static_cast<QCheckBox*>(control)->isChecked() ? "1" : "0";
        else if (c.kind == ControlKind::Combo)
            value = static_cast<QComboBox*>(control)->currentText().toStdString();
        else
            value = static_cast<QLineEdit*>(control)->text().toStdString();
        // Text-box values are written as entered, with no range check.
        entries.push_back({c.key->section, c.key->key, value});
    }
    // All entries are written in one call, then the dialog closes as accepted.
    Settings(programFolder_).WriteIniValues(kSettingsFile, entries);
    accept();
}

// Cancel writes nothing.
void frmOptionArc::Btn_Cancel_Click() { reject(); }

}  // namespace tarrabel
