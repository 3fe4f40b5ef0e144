/*
 * Builds the filter dialog: two editable combo boxes filled from history files, an include or
 * exclude choice, and three buttons. Apply passes the typed name and extension and the include
 * choice to ExecuteFilter, while Remove calls RemoveFilter. Both then record the outcome and
 * accept the dialog. Close rejects it and leaves the outcome Closed, so the caller learns what
 * happened from Result() rather than from the dialog's return code alone.
 */
#include "app/frmFiltering.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Filtering.h"

namespace tarrabel {
namespace {

// The history entries become the list items. The selection and the edit text are then cleared, so
// the dialog opens with empty fields rather than the first remembered pattern.
QComboBox* HistoryCombo(QWidget* parent, const char* name, const std::string& historyFile) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);  // the history grows only when a filter is applied
    combo->setMinimumContentsLength(24);
    for (const std::string& pattern : LoadHistory(historyFile)) combo->addItem(QString::fromStdString(pattern));
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    return combo;
}

}  // namespace

// `filtering` decides whether the Remove button starts enabled.
frmFiltering::frmFiltering(MainState& state, bool filtering, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName(QStringLiteral("frmFiltering"));
    setWindowTitle(QStringLiteral("Filtering"));

    Label1 = new QLabel(QStringLiteral("ファイル名"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Each history file is the program folder (MyPath) joined with its own constant name.
    cmbFilterFileName = HistoryCombo(this, "cmbFilterFileName", state_.engine.MyPath + kFilterNameHistory);
    Label1->setBuddy(cmbFilterFileName);
    Label2 = new QLabel(QStringLiteral("拡張子"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    cmbFilterExtension = HistoryCombo(this, "cmbFilterExtension", state_.engine.MyPath + kFilterExtHistory);
    Label2->setBuddy(cmbFilterExtension);

    Frame1 = new QGroupBox(QStringLiteral("上の条件に一致するものを"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    optInclude = new QRadioButton(QStringLiteral("含む"), Frame1);
    optInclude->setObjectName(QStringLiteral("optInclude"));
    optNotInclude = new QRadioButton(QStringLiteral("含まない"), Frame1);
    optNotInclude->setObjectName(QStringLiteral("optNotInclude"));
    // Include is the preset choice, so a filter keeps the matches unless Exclude is picked.
    optInclude->setChecked(true);
    auto* options = new QHBoxLayout(Frame1);
    options->addWidget(optInclude);
    options->addWidget(optNotInclude);
    options->addStretch(1);

    Btn_Execute = new QPushButton(QStringLiteral("適用"), this);
    Btn_Execute->setObjectName(QStringLiteral("Btn_Execute"));
    // As the default button, Apply is what the Enter key triggers.
    Btn_Execute->setDefault(true);
    Btn_NonExecute = new QPushButton(QStringLiteral("解除"), this);
    Btn_NonExecute->setObjectName(QStringLiteral("Btn_NonExecute"));
    Btn_NonExecute->setEnabled(filtering);
    Btn_Close = new QPushButton(QStringLiteral("閉じる"), this);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));

    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(cmbFilterFileName, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(cmbFilterExtension, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Btn_Execute);
    buttons->addWidget(Btn_NonExecute);
    buttons->addWidget(Btn_Close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);  // never smaller than its texts

    connect(Btn_Execute, &QPushButton::clicked, this, &frmFiltering::Btn_Execute_Click);
    connect(Btn_NonExecute, &QPushButton::clicked, this, &frmFiltering::Btn_NonExecute_Click);
    // Close rejects the dialog and does not touch outcome_, so Result() stays Closed.
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
}

void frmFiltering::Btn_Execute_Click() {
    // currentText gives the text as typed in the editable field, whether or not it matches a
    // history item.
    ExecuteFilter(state_, cmbFilterFileName->currentText().toStdString(),
                  cmbFilterExtension->currentText().toStdString(), optInclude->isChecked());
    // The outcome is stored before accept() so that it is already set when the caller reads
    // Result().
    outcome_ = Applied;
    accept();
}

void frmFiltering::Btn_NonExecute_Click() {
    RemoveFilter(state_);
    // Recorded as Removed before the dialog closes, just like Applied above.
    outcome_ = Removed;
    accept();
}

}  // namespace tarrabel
