#pragma once
// The filtering dialog: name and extension patterns with their histories, keep or
// drop the entries that match, apply or remove the filter.
#include <QDialog>

#include "app/MainState.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tarrabel {

class frmFiltering : public QDialog {
    Q_OBJECT
public:
    enum Outcome { Closed, Applied, Removed };

    // `filtering`: a filter is in force, so it can be removed.
    frmFiltering(MainState& state, bool filtering, QWidget* parent = nullptr);

    Outcome Result() const { return outcome_; }

    void Btn_Execute_Click();
    void Btn_NonExecute_Click();

    QLabel* Label1 = nullptr;
    QComboBox* cmbFilterFileName = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cmbFilterExtension = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optInclude = nullptr;
    QRadioButton* optNotInclude = nullptr;
    QPushButton* Btn_Execute = nullptr;
    QPushButton* Btn_NonExecute = nullptr;
    QPushButton* Btn_Close = nullptr;

private:
    MainState& state_;
    Outcome outcome_ = Closed;
};

}  // namespace tarrabel
