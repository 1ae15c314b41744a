/*
 * Builds a small fixed-size dialog in code and wires its controls to three slots. The constructor
 * stacks the rows from top to bottom in one vertical layout, and the connections at its end route
 * the clicks. Both link slots hand the stored desktop and dialog services to free helper
 * functions, while OK just closes the dialog.
 */
#include "about_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_icon.h"
#include "click_label.h"
#include "help_links.h"
#include "vista_font.h"

namespace vidmorph {

// Keeps references to both services, which must outlive the dialog because the link slots use them
// on later clicks.
AboutDialog::AboutDialog(QWidget* parent, IDesktop& desktop, IDialogs& dialogs)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), desktop_(desktop), dialogs_(dialogs) {
    setObjectName("aboutDialog");
    setWindowTitle("About");
    useDesignFont(*this);
    if (isVistaOrLater()) useVistaFont(*this);

    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);  // single, non-resizable border
    column->setContentsMargins(16, 14, 16, 12);

    // The widgets get the dialog as parent and are deleted with it; the nested layouts start
    // without a parent and are taken over by addLayout().
    auto* top = new QHBoxLayout;
    iconLabel = new QLabel(this);
    iconLabel->setObjectName("iconLabel");
    iconLabel->setPixmap(appIconPixmap(32));
    iconLabel->setFixedSize(32, 32);
    auto* names = new QVBoxLayout;
    nameLabel = new QLabel("Vidmorph", this);
    nameLabel->setObjectName("nameLabel");
    nameLabel->setAlignment(Qt::AlignCenter);
    // Copied after the dialog's font calls above, so the bold variant starts from the inherited
    // font; the OK button reuses it.
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    versionLabel = new QLabel("Version 4.0", this);
    versionLabel->setObjectName("versionLabel");
    versionLabel->setAlignment(Qt::AlignCenter);
    names->addWidget(nameLabel);
    names->addWidget(versionLabel);
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(names, 1);
    column->addLayout(top);

    auto* line = new QFrame(this);
    line->setObjectName("Bevel1");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    webSiteLink = new ClickLabel("Visit our Website", this);
    webSiteLink->setObjectName("webSiteLink");
    supportLink = new ClickLabel("Contact Support Department", this);
    supportLink->setObjectName("supportLink");
    column->addWidget(webSiteLink);
    column->addWidget(supportLink);

    okButton = new QPushButton("OK", this);
    okButton->setObjectName("okButton");
    okButton->setFont(bold);
    okButton->setDefault(true);
    column->addWidget(okButton, 0, Qt::AlignCenter);

    connect(webSiteLink, &ClickLabel::clicked, this, &AboutDialog::onWebSiteClicked);
    connect(supportLink, &ClickLabel::clicked, this, &AboutDialog::onSupportClicked);
    connect(okButton, &QPushButton::clicked, this, &AboutDialog::onOkClicked);
}

void AboutDialog::onWebSiteClicked() { openWebSite(desktop_, dialogs_, this); }

void AboutDialog::onSupportClicked() { writeToSupport(desktop_, dialogs_, this); }

// Hides the dialog without deleting it, as the constructor does not set Qt::WA_DeleteOnClose, so
// it can be shown again.
void AboutDialog::onOkClicked() { close(); }

}  // namespace vidmorph
