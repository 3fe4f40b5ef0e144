#pragma once
// The archiving options dialog: the per-format options the archiving engines build
// their commands from, one tab per format, loaded from KespArc.ini when it opens and
// written back on OK. Values are not checked: what a control shows is stored.
#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tarrabel {

class frmOptionArc : public QDialog {
    Q_OBJECT
public:
    // `programFolder`: where KespArc.ini lies, ending with "/".
    explicit frmOptionArc(std::string programFolder, QWidget* parent = nullptr);

    void Btn_OK_Click();
    void Btn_Cancel_Click();

    QTabWidget* TabStrip1 = nullptr;
    QPushButton* Btn_OK = nullptr;
    QPushButton* Btn_Cancel = nullptr;

    // The control named as in the table (GENARC_chkUse7zip, LZH_cmbArchiveLevel, ...).
    QWidget* Control(const QString& name) const;

private:
    void Form_Load();

    std::string programFolder_;
    std::vector<QWidget*> controls_;  // in the order of the table, which is the order of writing
};

}  // namespace tarrabel
