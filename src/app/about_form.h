// AboutDialog: the product's icon, name and version, and links to the web
// site and to the support address.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vidmorph {

class IDesktop;
class IDialogs;
class ClickLabel;

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    // Centred on AParent, the main window, whose child it is.
    AboutDialog(QWidget* parent, IDesktop& desktop, IDialogs& dialogs);

    QLabel* iconLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* versionLabel = nullptr;
    ClickLabel* webSiteLink = nullptr;
    ClickLabel* supportLink = nullptr;
    QPushButton* okButton = nullptr;

public slots:
    void onWebSiteClicked();
    void onSupportClicked();
    void onOkClicked();

private:
    IDesktop& desktop_;
    IDialogs& dialogs_;
};

}  // namespace vidmorph
