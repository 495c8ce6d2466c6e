#include "optionswindow.h"

#include "ui/about/aboutview.h"
#include "ui/about/deploymentinfo.h"
#include "ui/components/elidedpathfield.h"
#include "ui/components/iconlabel.h"
#include "ui/components/icons.h"
#include "ui/components/secondarytext.h"
#include "ui/components/switchbutton.h"
#include "ui/components/torvelcard.h"
#include "ui/components/torveltheme.h"
#include "ui/options/cookiespanel.h"
#include "ui/options/toolactiondialog.h"
#include "ui/options/toolspage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int windowPadding = 20;
constexpr int pagePadding = 16;
constexpr int sectionSpacing = 18;
constexpr int rowSpacing = 12;

QLabel *label(const QString &text, const QString &objectName, QWidget *parent) {
    auto *result = new QLabel(text, parent);
    result->setObjectName(objectName);
    return result;
}

QLabel *caption(const QString &text, const QString &objectName, QWidget *parent) {
    QLabel *result = label(text, objectName, parent);
    result->setFont(TorvelTheme::font(TorvelTheme::TextStyle::caption));
    result->setWordWrap(true);
    SecondaryText::apply(result);
    return result;
}

// A thin line between two rows of a section.
QWidget *separator(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TorvelTheme::primary(palette, 0.08));
    line->setPalette(palette);
    return line;
}

// A setting's text with its switch at the end of the row; names "<name>Label" and "<name>Switch".
SwitchButton *switchRow(const QString &text, const QString &name, TorvelCard *card) {
    auto *row = new QHBoxLayout;
    QLabel *rowLabel = label(text, name + QStringLiteral("Label"), card);
    rowLabel->setWordWrap(true);
    row->addWidget(rowLabel, 1);
    auto *button = new SwitchButton(card);
    button->setObjectName(name + QStringLiteral("Switch"));
    button->setAccessibleName(text);
    rowLabel->setBuddy(button);
    row->addWidget(button);
    card->contentLayout()->addLayout(row);
    return button;
}

// A grouped-form section: a small heading over a card that holds the section's rows.
TorvelCard *addSection(QVBoxLayout *page, const QString &title, const QString &objectName) {
    QWidget *parent = page->parentWidget();
    QLabel *heading = label(title, objectName + QStringLiteral("Title"), parent);
    heading->setFont(TorvelTheme::font(TorvelTheme::TextStyle::headline));
    auto *card = new TorvelCard(parent);
    card->setObjectName(objectName);
    card->contentLayout()->setContentsMargins(16, 14, 16, 14);
    card->contentLayout()->setSpacing(rowSpacing);
    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(heading);
    group->addWidget(card);
    page->addLayout(group);
    return card;
}

// A page that scrolls when the window is shorter than its rows (large fonts, many settings).
QScrollArea *scrollingPage(QWidget *page, const QString &objectName, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    return scroll;
}

// What goes into a downloaded file besides its streams: the preferred subtitle languages and the
// switch for title, chapters and cover, which says what is missing while FFmpeg is.
void addFileContentRows(AppModel &model, TorvelCard *card, QObject *context) {
    card->contentLayout()->addWidget(separator(card));
    auto *subtitlesRow = new QHBoxLayout;
    const QString subtitlesText = QStringLiteral("Subtítulos preferidos");
    QLabel *subtitlesLabel = label(subtitlesText, QStringLiteral("preferredSubtitlesLabel"), card);
    subtitlesRow->addWidget(subtitlesLabel, 1);
    auto *subtitles = new QLineEdit(card);
    subtitles->setObjectName(QStringLiteral("preferredSubtitlesField"));
    subtitles->setAccessibleName(subtitlesText);
    subtitles->setPlaceholderText(QStringLiteral("es, en"));
    subtitles->setClearButtonEnabled(true);
    subtitlesLabel->setBuddy(subtitles);
    subtitlesRow->addWidget(subtitles, 1);
    card->contentLayout()->addLayout(subtitlesRow);
    subtitles->setToolTip(
        QStringLiteral("Códigos de idioma separados por comas; se elige el primero que tenga la página."));
    QObject::connect(subtitles, &QLineEdit::editingFinished, context,
                     [&model, subtitles] { model.settings().setPreferredSubtitles(subtitles->text().trimmed()); });
    const auto showPreferredSubtitles = [&model, subtitles] {
        if (!subtitles->hasFocus())
            subtitles->setText(model.settings().preferredSubtitles());
    };
    showPreferredSubtitles();
    QObject::connect(&model.settings(), &AppSettings::preferredSubtitlesChanged, context, showPreferredSubtitles);

    card->contentLayout()->addWidget(separator(card));
    SwitchButton *embed = switchRow(QStringLiteral("Guardar título, capítulos y portada en el archivo"),
                                    QStringLiteral("embedMetadata"), card);
    QLabel *missing = caption(QStringLiteral("Necesita FFmpeg: sin él, las descargas se guardan sin título, capítulos, "
                                             "portada ni subtítulos. Instálalo en Herramientas."),
                              QStringLiteral("embedMetadataMissingLabel"), card);
    card->contentLayout()->addWidget(missing);
    QObject::connect(embed, &SwitchButton::toggled, context,
                     [&model](bool on) { model.settings().setEmbedMetadata(on); });
    const auto showEmbedMetadata = [&model, embed, missing] {
        const QSignalBlocker blocker(embed);
        embed->setChecked(model.settings().embedMetadata());
        missing->setVisible(!model.ffmpeg());
    };
    showEmbedMetadata();
    QObject::connect(&model.settings(), &AppSettings::embedMetadataChanged, context, showEmbedMetadata);
    QObject::connect(&model, &AppModel::toolsChanged, context, showEmbedMetadata);
}

// A labelled whole-number field on one row of the card: NAME + "Label" and NAME + "SpinBox".
QSpinBox *addNumberRow(TorvelCard *card, const QString &text, const QString &name, int minimum, int maximum) {
    auto *row = new QHBoxLayout;
    QLabel *rowLabel = label(text, name + QStringLiteral("Label"), card);
    row->addWidget(rowLabel, 1);
    auto *spinBox = new QSpinBox(card);
    spinBox->setObjectName(name + QStringLiteral("SpinBox"));
    spinBox->setAccessibleName(text);
    spinBox->setRange(minimum, maximum);
    rowLabel->setBuddy(spinBox);
    row->addWidget(spinBox);
    card->contentLayout()->addLayout(row);
    return spinBox;
}

// The download queue: how many items run at once (taking effect at once) and whether the queue
// goes on by itself when the application starts.
void addQueueSection(AppModel &model, QVBoxLayout *page, QObject *context) {
    TorvelCard *card = addSection(page, QStringLiteral("Cola de descargas"), QStringLiteral("queueSection"));
    QSpinBox *jobs = addNumberRow(card, QStringLiteral("Descargas simultáneas"), QStringLiteral("concurrentDownloads"),
                                  AppSettings::minimumConcurrentDownloads, AppSettings::maximumConcurrentDownloads);
    card->contentLayout()->addWidget(caption(QStringLiteral("Cuántos elementos de la cola se descargan a la vez. Un "
                                                            "cambio vale también para la cola en marcha."),
                                             QStringLiteral("concurrentDownloadsCaption"), card));
    QObject::connect(jobs, &QSpinBox::valueChanged, context,
                     [&model](int value) { model.settings().setConcurrentDownloads(value); });
    const auto showConcurrentDownloads = [&model, jobs] {
        const QSignalBlocker blocker(jobs);
        jobs->setValue(model.settings().concurrentDownloads());
    };
    showConcurrentDownloads();
    QObject::connect(&model.settings(), &AppSettings::concurrentDownloadsChanged, context, showConcurrentDownloads);

    card->contentLayout()->addWidget(separator(card));
    SwitchButton *resume =
        switchRow(QStringLiteral("Reanudar la cola al iniciar"), QStringLiteral("resumeQueueAtStart"), card);
    card->contentLayout()->addWidget(caption(QStringLiteral("Al abrir Torvel Downloader, la cola sigue con lo que "
                                                            "esperaba y con lo que se pausó al salir. Si no, espera "
                                                            "a que la reanudes."),
                                             QStringLiteral("resumeQueueAtStartCaption"), card));
    QObject::connect(resume, &SwitchButton::toggled, context,
                     [&model](bool on) { model.settings().setResumeQueueAtStart(on); });
    const auto showResumeQueueAtStart = [&model, resume] {
        const QSignalBlocker blocker(resume);
        resume->setChecked(model.settings().resumeQueueAtStart());
    };
    showResumeQueueAtStart();
    QObject::connect(&model.settings(), &AppSettings::resumeQueueAtStartChanged, context, showResumeQueueAtStart);
}

// Why the typed value is refused, under its field; hidden while there is nothing to say.
QLabel *problemLabel(const QString &objectName, QWidget *parent) {
    QLabel *result = label(QString(), objectName, parent);
    result->setFont(TorvelTheme::font(TorvelTheme::TextStyle::caption));
    result->setWordWrap(true);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, TorvelTheme::danger());
    result->setPalette(palette);
    result->hide();
    return result;
}

} // namespace

OptionsWindow::OptionsWindow(AppModel &model, QWidget *parent) : QWidget(parent, Qt::Window), m_model(model) {
    setObjectName(QStringLiteral("optionsWindow"));
    setWindowTitle(QStringLiteral("Opciones"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(windowPadding, windowPadding, windowPadding, windowPadding);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("optionsTabs"));
    m_tabs->setDocumentMode(false);
    layout->addWidget(m_tabs);

    // Same order as AppModel::OptionsTab.
    m_tabs->addTab(scrollingPage(buildGeneralPage(), QStringLiteral("generalScroll"), m_tabs),
                   Icons::icon(QStringLiteral("gearshape")), QStringLiteral("General"));
    m_tabs->addTab(buildNetworkPage(), Icons::icon(QStringLiteral("link")), QStringLiteral("Red"));
    m_tabs->addTab(buildToolsPage(), Icons::icon(QStringLiteral("wrench.and.screwdriver")),
                   QStringLiteral("Herramientas"));
    m_tabs->addTab(buildAboutPage(), Icons::icon(QStringLiteral("info.circle")), QStringLiteral("Acerca de"));

    showSelectedTab();
    connect(&m_model, &AppModel::selectedOptionsTabChanged, this, &OptionsWindow::showSelectedTab);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        m_model.setSelectedOptionsTab(tabAt(index));
        fitAboutPage();
    });

    m_actionDialog = new ToolActionDialog(m_model, this);
    connect(&m_model, &AppModel::pendingToolActionChanged, this, &OptionsWindow::presentPendingAction);
    // The dialog's texts depend on Homebrew's state, which may arrive while it is shown.
    connect(&m_model, &AppModel::homebrewChanged, this, [this] {
        if (m_actionDialog->isVisible())
            m_actionDialog->refresh();
    });

    resize(defaultWidth, defaultHeight);
}

void OptionsWindow::presentPendingAction() {
    if (!m_model.pendingToolAction()) {
        m_actionDialog->hide();
        return;
    }
    // A proposal made while the window is closed waits until it is shown.
    if (!isVisible())
        return;
    m_actionDialog->refresh();
    if (!m_actionDialog->isVisible())
        m_actionDialog->open();
}

void OptionsWindow::closeEvent(QCloseEvent *event) {
    // Closing the window declines whatever it was asking.
    if (m_actionDialog->isVisible())
        m_actionDialog->reject();
    QWidget::closeEvent(event);
}

void OptionsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // After the window is on screen, so that the dialog opens over it.
    QMetaObject::invokeMethod(this, &OptionsWindow::presentPendingAction, Qt::QueuedConnection);
    if (m_fittedToContent)
        return;
    m_fittedToContent = true;
    // With large fonts the about view can be taller than its tab: the window then grows to show
    // it whole. The shown tab's page has the size every page gets; the width is measured without
    // the scroll bar that the about page shows until the window has grown.
    const QWidget *page = m_tabs->currentWidget();
    // A hidden page's layouts keep the sizes of before its lines were shown or hidden.
    const QList<QLayout *> layouts = m_about->findChildren<QLayout *>();
    for (QLayout *layout : layouts)
        layout->invalidate();
    QScrollBar *scrollBar = m_aboutPage->verticalScrollBar();
    const int scrollBarWidth = scrollBar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar);
    const int missing = m_about->heightForWidth(page->width() - scrollBarWidth) - page->height();
    if (missing > 0)
        resize(width(), height() + missing);
}

void OptionsWindow::fitAboutPage() {
    // Only the shown page has its real size; a hidden one keeps whatever it had.
    if (!m_aboutPage->isVisible())
        return;
    const int missing = m_aboutPage->verticalScrollBar()->maximum();
    if (missing > 0)
        resize(width(), height() + missing);
}

int OptionsWindow::tabIndex(AppModel::OptionsTab tab) {
    return static_cast<int>(tab);
}

AppModel::OptionsTab OptionsWindow::tabAt(int index) {
    switch (index) {
    case 1:
        return AppModel::OptionsTab::network;
    case 2:
        return AppModel::OptionsTab::tools;
    case 3:
        return AppModel::OptionsTab::about;
    default:
        return AppModel::OptionsTab::general;
    }
}

void OptionsWindow::showSelectedTab() {
    m_tabs->setCurrentIndex(tabIndex(m_model.selectedOptionsTab()));
}

QWidget *OptionsWindow::buildGeneralPage() {
    auto *page = new QWidget(m_tabs);
    page->setObjectName(QStringLiteral("generalPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(sectionSpacing);

    // Descargas: where finished files go, and whether they are shown afterwards.
    TorvelCard *downloads = addSection(layout, QStringLiteral("Descargas"), QStringLiteral("downloadsSection"));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(10);
    folderRow->addWidget(label(QStringLiteral("Carpeta"), QStringLiteral("folderLabel"), downloads));
    m_folderField = new ElidedPathField(downloads);
    m_folderField->setObjectName(QStringLiteral("downloadFolderField"));
    m_folderField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folderRow->addWidget(m_folderField, 1);
    auto *choose = new QPushButton(QStringLiteral("Elegir…"), downloads);
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    connect(choose, &QPushButton::clicked, this, [this] { m_model.chooseDownloadDirectory(); });
    folderRow->addWidget(choose);
    downloads->contentLayout()->addLayout(folderRow);
    downloads->contentLayout()->addWidget(separator(downloads));

    m_revealSwitch = switchRow(QStringLiteral("Mostrar el archivo en su carpeta al terminar"),
                               QStringLiteral("revealWhenFinished"), downloads);
    connect(m_revealSwitch, &SwitchButton::toggled, this,
            [this](bool on) { m_model.settings().setRevealWhenFinished(on); });

    // The notification when a download ends while the window is in the background.
    downloads->contentLayout()->addWidget(separator(downloads));
    SwitchButton *notifySwitch =
        switchRow(QStringLiteral("Avisar al terminar una descarga"), QStringLiteral("notifyWhenFinished"), downloads);
    connect(notifySwitch, &SwitchButton::toggled, this,
            [this](bool on) { m_model.settings().setNotifyWhenFinished(on); });
    const auto showNotifyWhenFinished = [this, notifySwitch] {
        const QSignalBlocker blocker(notifySwitch);
        notifySwitch->setChecked(m_model.settings().notifyWhenFinished());
    };
    showNotifyWhenFinished();
    connect(&m_model.settings(), &AppSettings::notifyWhenFinishedChanged, this, showNotifyWhenFinished);

    addFileContentRows(m_model, downloads, this);

    showDownloadDirectory();
    showRevealWhenFinished();
    connect(&m_model.settings(), &AppSettings::downloadDirectoryChanged, this, &OptionsWindow::showDownloadDirectory);
    connect(&m_model.settings(), &AppSettings::revealWhenFinishedChanged, this, &OptionsWindow::showRevealWhenFinished);

    addQueueSection(m_model, layout, this);

    // Cookies: how yt-dlp gets past sites that ask to sign in.
    TorvelCard *cookies = addSection(layout, QStringLiteral("Cookies"), QStringLiteral("cookiesSection"));
    cookies->contentLayout()->addWidget(new CookiesPanel(m_model, cookies));

    // Privacidad.
    TorvelCard *privacy = addSection(layout, QStringLiteral("Privacidad"), QStringLiteral("privacySection"));
    auto *privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(10);
    privacyRow->addWidget(new IconLabel(QStringLiteral("hand.raised.fill"), TorvelTheme::accent(), 18, privacy), 0,
                          Qt::AlignTop);
    QLabel *privacyText =
        label(QStringLiteral("Los enlaces, metadatos y archivos se procesan localmente. Torvel Downloader no los "
                             "envía a ") +
                  DeploymentInfo::makerDomain() + QStringLiteral("."),
              QStringLiteral("privacyLabel"), privacy);
    privacyText->setWordWrap(true);
    privacyRow->addWidget(privacyText, 1);
    privacy->contentLayout()->addLayout(privacyRow);

    // Integración web: what a tdl: link may do.
    TorvelCard *web = addSection(layout, QStringLiteral("Integración web"), QStringLiteral("webIntegrationSection"));
    auto *protocolRow = new QHBoxLayout;
    protocolRow->addWidget(label(QStringLiteral("Protocolo"), QStringLiteral("protocolLabel"), web));
    protocolRow->addStretch();
    QLabel *scheme = label(QStringLiteral("tdl://"), QStringLiteral("protocolSchemeLabel"), web);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(scheme->font().pointSizeF());
    scheme->setFont(monospaced);
    scheme->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    protocolRow->addWidget(scheme);
    web->contentLayout()->addLayout(protocolRow);
    web->contentLayout()->addWidget(
        caption(QStringLiteral("Los enlaces externos solo pueden abrir y analizar una URL. La descarga siempre "
                               "requiere una acción dentro de la aplicación."),
                QStringLiteral("webIntegrationCaption"), web));

    layout->addStretch();
    return page;
}

QWidget *OptionsWindow::buildNetworkPage() {
    auto *page = new QWidget(m_tabs);
    page->setObjectName(QStringLiteral("networkPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(sectionSpacing);

    TorvelCard *network = addSection(layout, QStringLiteral("Descargas"), QStringLiteral("networkSection"));
    // How many fragments of a DASH or HLS format yt-dlp fetches at once.
    QSpinBox *fragments =
        addNumberRow(network, QStringLiteral("Fragmentos simultáneos"), QStringLiteral("concurrentFragments"),
                     AppSettings::minimumConcurrentFragments, AppSettings::maximumConcurrentFragments);
    connect(fragments, &QSpinBox::valueChanged, this,
            [this](int value) { m_model.settings().setConcurrentFragments(value); });
    const auto showConcurrentFragments = [this, fragments] {
        const QSignalBlocker blocker(fragments);
        fragments->setValue(m_model.settings().concurrentFragments());
    };
    showConcurrentFragments();
    connect(&m_model.settings(), &AppSettings::concurrentFragmentsChanged, this, showConcurrentFragments);

    // "Limitar velocidad": empty is no limit; a text that is not a speed stays in the field with
    // the reason below it and changes nothing.
    network->contentLayout()->addWidget(separator(network));
    auto *rateRow = new QHBoxLayout;
    const QString rateText = QStringLiteral("Limitar velocidad");
    QLabel *rateLabel = label(rateText, QStringLiteral("limitRateLabel"), network);
    rateRow->addWidget(rateLabel, 1);
    auto *rate = new QLineEdit(network);
    rate->setObjectName(QStringLiteral("limitRateField"));
    rate->setAccessibleName(rateText);
    rate->setPlaceholderText(QStringLiteral("Sin límite"));
    rate->setMaximumWidth(160);
    rateLabel->setBuddy(rate);
    rateRow->addWidget(rate);
    network->contentLayout()->addLayout(rateRow);
    network->contentLayout()->addWidget(caption(QStringLiteral("En bytes por segundo, por ejemplo 500K o 2M. Vacío: "
                                                               "sin límite."),
                                                QStringLiteral("limitRateCaption"), network));
    QLabel *rateProblem = problemLabel(QStringLiteral("limitRateProblemLabel"), network);
    network->contentLayout()->addWidget(rateProblem);
    connect(rate, &QLineEdit::textEdited, this, [this, rate, rateProblem] {
        QString problem;
        NetworkOptions::parseRate(rate->text(), &problem);
        rateProblem->setText(problem);
        rateProblem->setVisible(!problem.isEmpty());
        if (problem.isEmpty())
            m_model.settings().setLimitRate(rate->text());
    });
    const auto showLimitRate = [this, rate, rateProblem] {
        if (NetworkOptions::parseRate(rate->text()).value_or(QString()) != m_model.settings().limitRate())
            rate->setText(m_model.settings().limitRate());
        rateProblem->hide();
    };
    showLimitRate();
    connect(&m_model.settings(), &AppSettings::limitRateChanged, this, showLimitRate);

    // "Proxy": for the analysis, the download and the tool checks.
    TorvelCard *proxyCard = addSection(layout, QStringLiteral("Proxy"), QStringLiteral("proxySection"));
    auto *proxyRow = new QHBoxLayout;
    const QString proxyText = QStringLiteral("Proxy");
    QLabel *proxyLabel = label(proxyText, QStringLiteral("proxyLabel"), proxyCard);
    proxyRow->addWidget(proxyLabel, 1);
    auto *mode = new QComboBox(proxyCard);
    mode->setObjectName(QStringLiteral("proxyModeBox"));
    mode->setAccessibleName(proxyText);
    mode->addItem(QStringLiteral("Ninguno"), int(NetworkOptions::Proxy::Kind::none));
    mode->addItem(QStringLiteral("El del sistema"), int(NetworkOptions::Proxy::Kind::system));
    mode->addItem(QStringLiteral("Esta dirección"), int(NetworkOptions::Proxy::Kind::address));
    proxyLabel->setBuddy(mode);
    proxyRow->addWidget(mode);
    proxyCard->contentLayout()->addLayout(proxyRow);
    auto *address = new QLineEdit(proxyCard);
    address->setObjectName(QStringLiteral("proxyAddressField"));
    address->setAccessibleName(QStringLiteral("Dirección del proxy"));
    address->setPlaceholderText(QStringLiteral("http://servidor:8080 o socks5://usuario:clave@servidor:1080"));
    proxyCard->contentLayout()->addWidget(address);
    QLabel *proxyProblem = problemLabel(QStringLiteral("proxyProblemLabel"), proxyCard);
    proxyCard->contentLayout()->addWidget(proxyProblem);
    proxyCard->contentLayout()->addWidget(
        caption(QStringLiteral("Se usa para analizar, para descargar y para comprobar las herramientas. El del sistema "
                               "es el de las variables http_proxy, https_proxy y all_proxy."),
                QStringLiteral("proxyCaption"), proxyCard));
    // The address is stored only once it is usable; until then the reason shows under it.
    const auto apply = [this, mode, address, proxyProblem] {
        const auto kind = NetworkOptions::Proxy::Kind(mode->currentData().toInt());
        address->setEnabled(kind == NetworkOptions::Proxy::Kind::address);
        QString problem;
        if (kind == NetworkOptions::Proxy::Kind::address)
            problem = NetworkOptions::proxyAddressProblem(address->text());
        proxyProblem->setText(problem);
        proxyProblem->setVisible(!problem.isEmpty());
        if (problem.isEmpty())
            m_model.settings().setProxy({kind, address->text().trimmed()});
    };
    connect(mode, &QComboBox::activated, this, apply);
    connect(address, &QLineEdit::textEdited, this, apply);
    const auto showProxy = [this, mode, address, proxyProblem] {
        const NetworkOptions::Proxy proxy = m_model.settings().proxy();
        const QSignalBlocker blocker(mode);
        mode->setCurrentIndex(mode->findData(int(proxy.kind)));
        if (proxy.kind == NetworkOptions::Proxy::Kind::address)
            address->setText(proxy.address);
        address->setEnabled(proxy.kind == NetworkOptions::Proxy::Kind::address);
        proxyProblem->hide();
    };
    showProxy();
    connect(&m_model.settings(), &AppSettings::proxyChanged, this, showProxy);

    layout->addStretch();
    return page;
}

QWidget *OptionsWindow::buildToolsPage() {
    auto *scroll = new QScrollArea(m_tabs);
    scroll->setObjectName(QStringLiteral("toolsPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new ToolsPage(m_model, scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    return scroll;
}

QWidget *OptionsWindow::buildAboutPage() {
    // The scroll area tells how much height the wrapped texts need at the tab's width (see
    // showEvent); the window grows by whatever is missing, so the view is never cut off.
    auto *scroll = new QScrollArea(m_tabs);
    m_aboutPage = scroll;
    scroll->setObjectName(QStringLiteral("aboutPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_about = new AboutView(true, scroll);
    m_about->setAutoFillBackground(false);
    scroll->setWidget(m_about);

    // The estimate of showEvent can fall a few pixels short; the shown page corrects it.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &OptionsWindow::fitAboutPage);

    const auto showTools = [this] { m_about->setTools(m_model.ytDLP(), m_model.ffmpeg()); };
    showTools();
    connect(&m_model, &AppModel::toolsChanged, this, showTools);
    return scroll;
}

void OptionsWindow::showDownloadDirectory() {
    m_folderField->setFullText(m_model.downloadDirectoryURL());
}

void OptionsWindow::showRevealWhenFinished() {
    // Showing the stored value must not store it again.
    const QSignalBlocker blocker(m_revealSwitch);
    m_revealSwitch->setChecked(m_model.settings().revealWhenFinished());
}
