#include "fakedesktopservices.h"
#include "mediafixtures.h"
#include "screenshot.h"
#include "scriptedhttpserver.h"
#include "testsupport.h"

#include "model/appmodel.h"
#include "model/appsettings.h"
#include "platform/linuxdesktopservices.h"
#include "platform/singleinstance.h"
#include "process/processtree.h"
#include "queue/historylistmodel.h"
#include "ui/about/aboutview.h"
#include "ui/about/aboutwindow.h"
#include "ui/components/elidedpathfield.h"
#include "ui/components/qttranslations.h"
#include "ui/components/segmentedcontrol.h"
#include "ui/components/selectabletext.h"
#include "ui/components/switchbutton.h"
#include "ui/components/tilebutton.h"
#include "ui/components/toolstatuspill.h"
#include "ui/components/torveltheme.h"
#include "ui/components/wrappinglabel.h"
#include "ui/main/advancedformatsview.h"
#include "ui/main/audiopairingview.h"
#include "ui/main/backgroundtray.h"
#include "ui/main/contentview.h"
#include "ui/main/exactformatcard.h"
#include "ui/main/formattexts.h"
#include "ui/main/mainwindow.h"
#include "ui/main/playlistcard.h"
#include "ui/main/thumbnailview.h"
#include "ui/main/urltextfield.h"
#include "ui/options/optionswindow.h"
#include "ui/queue/historyview.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGlyphRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::readFile;

// Runs a helper that checks things and leaves the test at once when one of its checks failed.
#define CHECKED(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

const QString pageAddress = u"https://video.example/watch?v=abc"_s;
const QString mediaTitle = u"Ñandú y café: prueba?"_s;
// yt-dlp's stand-ins for the characters a file name cannot hold everywhere.
const QString resultName = u"Ñandú y café： prueba？ [abc].mp4"_s;
const QString rejectedLink = u"El enlace recibido no es válido o no utiliza una URL web segura."_s;

using Phase = AppModel::Phase;

// A port on 127.0.0.1 that nothing listens on: a connection is refused at once.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Four usable formats with real numbers, a storyboard that is no format at all, and one that
// reports nothing but its video codec.
QByteArray standardDocument(const QString &thumbnail) {
    return uR"({"id": "abc", "title": "%1", "uploader": "Canal Torvel", "duration": 60,
        "thumbnail": "%2", "webpage_url": "%3", "formats": [
        {"format_id": "140", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "abr": 128, "tbr": 130,
         "audio_channels": 2, "filesize": 3200000},
        {"format_id": "251", "ext": "webm", "vcodec": "none", "acodec": "opus", "abr": 160, "tbr": 128,
         "audio_channels": 6},
        {"format_id": "137", "ext": "mp4", "vcodec": "avc1.640028", "acodec": "none", "width": 1920, "height": 1080,
         "fps": 29.97, "vbr": 1500, "tbr": 1500, "filesize_approx": 11250000, "format_note": "1080p"},
        {"format_id": "18", "ext": "mp4", "vcodec": "avc1.42001E", "acodec": "mp4a.40.2", "width": 640,
         "height": 360, "fps": 30, "tbr": 600, "vbr": 500, "abr": 96, "audio_channels": 2, "filesize": 4500000},
        {"format_id": "sb0", "ext": "mhtml", "vcodec": "none", "acodec": "none"},
        {"format_id": "bare", "vcodec": "vp9"}]})"_s.arg(mediaTitle, thumbnail, pageAddress)
        .toUtf8();
}

// 150 formats of three kinds, every tenth without any number, and a 300-character title that
// begins with a run of characters longer than any line.
QByteArray largeDocument(const QString &thumbnail) {
    QStringList formats;
    for (int i = 0; i < 150; ++i) {
        if (i % 10 == 9)
            formats.append(uR"({"format_id": "f%1", "vcodec": "av01.0.08M.08"})"_s.arg(i));
        else if (i % 3 == 0)
            formats.append(uR"({"format_id": "f%1", "vcodec": "none", "acodec": "opus", "ext": "webm", "abr": %2,
                                "tbr": %2, "audio_channels": 2})"_s.arg(i)
                               .arg(40 + i));
        else
            formats.append(uR"({"format_id": "f%1", "vcodec": "vp09.00.40.08", "acodec": "%2", "ext": "webm",
                                "width": %3, "height": 720, "fps": 60, "tbr": %4,
                                "format_note": "DASH video %1 HDR10 alta tasa de bits"})"_s.arg(i)
                               .arg(i % 3 == 1 ? u"none"_s : u"mp4a.40.2"_s)
                               .arg(256 * (1 + i % 8))
                               .arg(300.0 + i * 37.5));
    }
    QString title = u"Grabación_"_s + QString(110, u'x') + u' ';
    while (title.size() < 300)
        title += u"Un título larguísimo de concierto completo grabado en directo "_s;
    return uR"({"id": "long", "title": "%1", "uploader": "Canal con un nombre también bastante largo",
        "duration": 5400, "thumbnail": "%2", "formats": [%3]})"_s.arg(title.left(300), thumbnail, formats.join(u','))
        .toUtf8();
}

MediaFormat mediaFormat(std::optional<QString> video, std::optional<QString> audio) {
    MediaFormat result;
    result.formatID = u"140"_s;
    result.videoCodec = std::move(video);
    result.audioCodec = std::move(audio);
    return result;
}

// The characters of `text` that neither `font` nor any font it falls back on can draw.
QString undrawable(const QFont &font, const QString &text) {
    QString missing;
    for (const QChar character : text) {
        QTextLayout layout(QString(character), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                missing += character;
        }
    }
    return missing;
}

// A channel of `count` videos; the second has no address, the fourth cannot be downloaded.
QByteArray playlistDocument(int count) {
    QJsonArray entries;
    for (int i = 1; i <= count; ++i) {
        if (i == 2) {
            entries.append(QJsonObject{{u"_type"_s, u"url"_s}, {u"title"_s, u"Sin dirección"_s}});
            continue;
        }
        const QString name = i == 4 ? u"unavailable"_s : QString::number(i);
        entries.append(QJsonObject{{u"_type"_s, u"url"_s},
                                   {u"url"_s, QString(u"https://video.example/v/"_s + name)},
                                   {u"title"_s, u"Video %1 — %2"_s.arg(mediaTitle, name)},
                                   {u"duration"_s, 60 + i}});
    }
    return QJsonDocument(QJsonObject{{u"_type"_s, u"playlist"_s},
                                     {u"id"_s, u"PL"_s},
                                     {u"title"_s, u"Lista: prueba/%1"_s.arg(count)},
                                     {u"uploader"_s, u"Canal Torvel"_s},
                                     {u"entries"_s, entries}})
        .toJson(QJsonDocument::Compact);
}

QStringList logLines(const QString &path) {
    return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

// A window shows its whole content without a scroll bar, and is no taller than the content needs
// once it had to grow past its usual height.
bool fitsWithoutScrolling(QWidget *window, QScrollArea *area, int usualHeight) {
    if (area->verticalScrollBar()->maximum() != 0 || area->verticalScrollBar()->isVisible())
        return false;
    const int needed = area->widget()->heightForWidth(area->viewport()->width());
    return window->height() == usualHeight || area->viewport()->height() <= needed + 4;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<FakeDesktopServices> m_desktop;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void touch(const QString &name) { TestSupport::writeFile(path(name), QByteArray()); }
    void release(const QString &name) { QFile::remove(path(name)); }
    QString destination() const { return path(u"Descargas"_s); }
    ContentView *content() const { return m_window->findChild<ContentView *>(); }
    int downloadRuns() const { return int(logLines(path(u"downloads.log"_s)).size()); }
    // No download left a job folder; only the analysis's kept document may be there.
    bool noDownloadJobLeft() const {
        QStringList left = QDir(path(u"jobs"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (m_model->mediaInfo() && m_model->mediaInfo()->document)
            left.removeOne(QFileInfo(m_model->mediaInfo()->document->path()).dir().dirName());
        return left.isEmpty();
    }

    // A yt-dlp that logs its version queries (slow while slow-version exists) and its analyses
    // (with the last one's process id), prints media.json for an analysis (entry.json, when it
    // exists, for a list's entry ".../v/N"; an error for one named "unavailable") and, for a download,
    // logs its run and its address, prints progress.txt,
    // waits while hold-download (or hold-run-N for its Nth run) exists and ends as the files in the folder say. Files
    // named hold-* make it wait, so a test can look at a phase.
    void writeFakeYTDLP(const QString &where = u"bin/yt-dlp"_s) {
        TestSupport::writeScript(path(where), uR"(d='%1'
if [ "$1" = --version ]; then
  echo v >> "$d/versions.log"; [ -e "$d/slow-version" ] && sleep 1; echo 2023.03.04; exit 0
fi
case " $* " in *" --dump-single-json "*)
  printf '%s\n' "$*" >> "$d/analyses.log"; echo $$ > "$d/analysis.pid"
  while [ -e "$d/hold-analysis" ]; do sleep 0.05; done
  if [ -e "$d/analysis-error" ]; then cat "$d/analysis-error" >&2; exit 1; fi
  for a in "$@"; do :; done
  case "$a" in *unavailable) echo 'ERROR: [generic] unavailable: Video unavailable' >&2; exit 1 ;; esac
  case "$a" in */v/*) [ -e "$d/entry.json" ] && { cat "$d/entry.json"; exit 0; } ;; esac
  cat "$d/media.json"; exit 0 ;;
esac
echo run >> "$d/downloads.log"
job=''; prev=''
for a in "$@"; do
  [ "$prev" = --paths ] && job="$a"
  [ "$prev" = --format ] && printf '%s' "$a" > "$d/format.txt"
  prev="$a"
done
case "$prev" in *unavailable) echo 'ERROR: [generic] unavailable: Video unavailable'; exit 1 ;; esac
printf '%s' "$a" > "$d/address.txt"
[ -e "$d/progress.txt" ] && cat "$d/progress.txt"
if [ -e "$d/report-file" ]; then echo data > "$job/%2"; echo "__TORVEL_FILE__$job/%2"; fi
run=$(wc -l < "$d/downloads.log")
while [ -e "$d/hold-download" ] || [ -e "$d/hold-run-$run" ]; do sleep 0.05; done
if [ -e "$d/download-error" ]; then cat "$d/download-error"; exit 1; fi
echo data > "$job/%2")"_s.arg(m_dir->path(), resultName));
    }

    // The model over the sandboxed tools; its tool search has only begun.
    void makeModel() {
        m_store = std::make_unique<QSettings>(path(u"settings.ini"_s), QSettings::IniFormat);
        m_settings = std::make_unique<AppSettings>(m_store.get(), destination(), path(u"home"_s));
        m_desktop = std::make_unique<FakeDesktopServices>();
        m_model = std::make_unique<AppModel>(*m_settings, *m_desktop, TestSupport::unreachableToolHosts(),
                                             DependencyLocator(TestSupport::sandboxedTools(m_dir->path())),
                                             JobFolders(path(u"jobs"_s)), path(u"Queue.sqlite"_s));
    }

    // The window at its minimum size, where anything that does not fit shows first.
    void start(QSize size = MainWindow::minimumContentSize) {
        makeModel();
        m_window = std::make_unique<MainWindow>(*m_model, *m_desktop);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (size != MainWindow::defaultContentSize)
            m_window->resize(m_window->size() - m_window->centralWidget()->size() + size);
        QTRY_COMPARE(m_window->centralWidget()->size(), size);
    }

    void startWithTools(QSize size = MainWindow::minimumContentSize) {
        CHECKED(start(size));
        QTRY_VERIFY(!m_model->isCheckingTools());
        QVERIFY(m_model->ytDLP());
    }

    template <typename T = QWidget> T *find(const QString &name, QObject *within = nullptr) const {
        return (within ? within : m_window.get())->findChild<T *>(name);
    }

    QAction *action(const char *name) const {
        auto *found = find<QAction>(QString::fromLatin1(name));
        if (!found)
            qFatal("no action %s", name);
        return found;
    }

    bool shown(const QString &name) const {
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(m_window.get());
    }

    // Which of the views that come and go are shown, in the column's order.
    QString shownViews() const {
        QStringList names;
        for (const char *name : {"idleView", "workingCard", "downloadingCard", "completedCard", "errorCard",
                                 "mediaCard", "choiceCard", "destinationCard", "newDownloadButton"}) {
            if (shown(QString::fromLatin1(name)))
                names.append(QString::fromLatin1(name));
        }
        return names.join(u' ');
    }

    // Which of Analizar, Cancelar and Mostrar archivo en su carpeta are enabled.
    QString enabledCommands() const {
        QStringList names;
        for (const char *name : {"analyzeAction", "cancelAction", "revealAction"}) {
            if (action(name)->isEnabled())
                names.append(QString::fromLatin1(name).chopped(6));
        }
        return names.join(u' ');
    }

    // The tiles and format cards that carry the selection mark.
    QString selectedTiles() const {
        QStringList names;
        for (const TileButton *tile : m_window->findChildren<TileButton *>()) {
            if (tile->isSelected() && tile->isVisibleTo(m_window.get()))
                names.append(tile->objectName());
        }
        return names.join(u' ');
    }

    QString textOf(const QString &name, QWidget *within = nullptr) const {
        QWidget *widget = find(name, within);
        return widget ? widget->property("text").toString() : u"(no widget %1)"_s.arg(name);
    }

    // The texts of several widgets, to compare in one go.
    QStringList texts(const QStringList &names, QWidget *within = nullptr) const {
        QStringList result;
        for (const QString &name : names)
            result.append(textOf(name, within));
        return result;
    }

    void click(const QString &name) {
        auto *button = find<QAbstractButton>(name);
        QVERIFY2(button && button->isVisibleTo(m_window.get()) && button->isEnabled(), qPrintable(name));
        content()->scrollArea()->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void screenshot(const QString &name, const QString &scrollTarget = {}) {
        QApplication::processEvents();
        if (!scrollTarget.isEmpty())
            content()->scrollArea()->ensureWidgetVisible(find(scrollTarget), 0, 24);
        QApplication::processEvents();
        QVERIFY(TestSupport::saveScreenshot(m_window.get(), name));
    }

    // A window opened over the middle of the main window (within a few pixels of rounding).
    bool centredOnMainWindow(QWidget *window) const {
        const QPoint offset = window->frameGeometry().center() - m_window->frameGeometry().center();
        return offset.manhattanLength() <= 4;
    }

    // "Descargar" lies wholly within what the window shows, without scrolling.
    void verifyDownloadButtonShows(const QString &state) {
        QScrollArea *area = content()->scrollArea();
        area->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        QWidget *button = find(u"downloadButton"_s);
        QWidget *frame = area->isAncestorOf(button) ? area->viewport() : content();
        const QRect shown(button->mapTo(frame, QPoint(0, 0)), button->size());
        QVERIFY2(
            button->isVisible() && frame->rect().contains(shown),
            qPrintable(
                u"%1: the button ends at %2, the view at %3"_s.arg(state).arg(shown.bottom()).arg(frame->height())));
    }

    // The "Detectado" lines an about view shows, by name and text.
    static QString detectedLines(QWidget *view) {
        QStringList lines;
        for (const QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisibleTo(view) && label->objectName().startsWith(u"aboutDetected-"_s))
                lines.append(label->objectName() + u' ' + label->text());
        }
        return lines.join(u'\n');
    }

    // One state of the window: the views shown, the commands enabled, nothing clipped, and a
    // screenshot when named.
    void checkState(const QString &views, const QString &commands, const QString &shot = {}) {
        QCOMPARE(shownViews(), views);
        QCOMPARE(enabledCommands(), commands);
        CHECKED(verifyNothingClipped());
        if (!shot.isEmpty())
            screenshot(shot);
    }

    void analyze(const QString &address = pageAddress) {
        m_model->setUrlInput(address);
        CHECKED(click(u"analyzeButton"_s));
        QTRY_COMPARE(m_model->phase(), Phase::ready);
    }

    AdvancedFormatsView *openAdvancedFormats() {
        auto *advanced = find<AdvancedFormatsView>(u"advancedFormatsView"_s);
        if (!advanced->isExpanded())
            QTest::mouseClick(find<QAbstractButton>(u"advancedFormatsToggle"_s), Qt::LeftButton);
        return advanced;
    }

    QAction *pairingAction(const QString &objectName) const {
        for (QAction *action : find<AudioPairingView>(u"audioPairingView"_s)->menu()->actions()) {
            if (action->objectName() == objectName)
                return action;
        }
        return nullptr;
    }

    // Nothing cut off and nothing on top of anything else: every visible widget under `root` lies
    // within it, gets at least the size its content needs, and overlaps none of its siblings.
    // Without a root, the download column, which must also fit the window's width.
    void verifyNothingClipped(QWidget *root = nullptr) {
        QApplication::processEvents();
        if (!root) {
            root = content()->column();
            // A scroll bar that has just appeared narrows the viewport one layout pass before
            // the column follows.
            QTRY_VERIFY2(root->width() <= content()->scrollArea()->viewport()->width(),
                         "the column is wider than the window");
        }
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            // The insides of the text fields, spin boxes and scroll areas are theirs to arrange.
            if (!widget->isVisibleTo(root) || widget->isWindow() ||
                qobject_cast<QAbstractScrollArea *>(widget->parentWidget()) ||
                qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
                continue;
            const QString name =
                widget->objectName() + u" ("_s + QString::fromLatin1(widget->metaObject()->className()) + u')';
            QVERIFY2(root->rect().contains(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size())), qPrintable(name));
            if (widget->hasHeightForWidth() && !qobject_cast<QAbstractButton *>(widget))
                QVERIFY2(widget->height() >= widget->heightForWidth(widget->width()), qPrintable(name));
            const QSize minimum = widget->minimumSizeHint();
            if (minimum.isValid() && !widget->hasHeightForWidth())
                QVERIFY2(widget->width() >= minimum.width() && widget->height() >= minimum.height(), qPrintable(name));
            auto *label = qobject_cast<QLabel *>(widget);
            if ((label && !label->wordWrap()) || qobject_cast<QPushButton *>(widget))
                QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(name));

            QList<QWidget *> siblings;
            for (QObject *child : widget->children()) {
                auto *sibling = qobject_cast<QWidget *>(child);
                if (sibling && sibling->isVisibleTo(root) && !sibling->isWindow() &&
                    !qobject_cast<QAbstractScrollArea *>(widget))
                    siblings.append(sibling);
            }
            for (qsizetype i = 0; i < siblings.size(); ++i)
                for (qsizetype j = i + 1; j < siblings.size(); ++j)
                    QVERIFY2(!siblings.at(i)->geometry().intersects(siblings.at(j)->geometry()),
                             qPrintable(siblings.at(i)->objectName() + u" overlaps "_s + siblings.at(j)->objectName()));
        }
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        // The windows under test are closed on purpose; that must not end the test run.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY2(QtTranslations::installSpanish(), "Qt's Spanish translation (qt6-translations-l10n) is missing");
    }

    void init() {
        // A missing icon font, or an icon name the table lacks, fails the test that draws it.
        QTest::failOnWarning(QRegularExpression(u"^Icons: "_s));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        writeFakeYTDLP();
        TestSupport::writeFile(path(u"media.json"_s),
                               standardDocument(u"http://127.0.0.1:%1/thumb.jpg"_s.arg(closedPort())));
    }

    void cleanup() {
        for (const QString &hold : {u"hold-analysis"_s, u"hold-download"_s})
            release(hold);
        if (m_model && m_model->phase() == Phase::downloading)
            m_model->cancelDownload();
        if (m_model)
            QTRY_VERIFY(m_model->phase() != Phase::downloading && m_model->phase() != Phase::analyzing);
        m_window.reset();
        m_model.reset();
        QVERIFY(TestSupport::waitUntilChildless());
        m_desktop.reset();
        m_settings.reset();
        m_store.reset();
        m_dir.reset();
    }

    void formatTexts() {
        // Singular and plural.
        QCOMPARE(FormatTexts::formatCountText(1), u"1 formato"_s);
        const auto summary = [](qsizetype placed, qsizetype total) {
            return PlaylistDownloader::Outcome{{}, total, QStringList(placed, u"f"_s), {}, false}.summaryText();
        };
        QCOMPARE(summary(1, 1), u"Se descargó 1 de 1 video."_s);
        QCOMPARE(summary(0, 1), u"Se descargaron 0 de 1 video."_s);
        MediaFormat video = mediaFormat(u"avc1.640028"_s, u"none"_s);
        QCOMPARE(FormatTexts::bitrateText(video), u"Bitrate no informado"_s);
        QCOMPARE(FormatTexts::sizeText(video, 60.0), u"Tamaño no informado"_s);
        video.audioBitrate = 96; // a video format's own rate wins over an audio rate
        video.videoBitrate = 1500;
        QCOMPARE(FormatTexts::bitrateText(video), u"1.5 Mb/s"_s);
        video.videoBitrate = 0;
        QCOMPARE(FormatTexts::bitrateText(video), u"Bitrate no informado"_s);
        video.videoBitrate.reset();
        video.totalBitrate = 849.5;
        QCOMPARE(FormatTexts::bitrateText(video), u"850 kb/s"_s);

        MediaFormat audio = mediaFormat(u"none"_s, u"opus"_s);
        audio.audioBitrate = 64;
        QCOMPARE(FormatTexts::sizeText(audio, 10.0), u"~80,0 kB"_s);
        audio.totalBitrate = 128;
        QCOMPARE(FormatTexts::sizeText(audio, 60.0), u"~960,0 kB"_s);
        QCOMPARE(FormatTexts::sizeText(audio, std::nullopt), u"Tamaño no informado"_s);
        audio.approximateFileSize = 2500000; // the exact size wins
        audio.fileSize = 3200000;
        QCOMPARE(FormatTexts::sizeText(audio, 60.0), u"3,2 MB"_s);

        MediaFormat track = mediaFormat(u"none"_s, u"mp4a.40.2"_s);
        QCOMPARE(FormatTexts::audioDescription(track), u"ID 140"_s);
        track.audioBitrate = 127.5;
        track.audioChannels = 2;
        QCOMPARE(FormatTexts::audioText(track), u"AAC · 128 kb/s · estéreo"_s);
        track.audioBitrate = 0;
        track.audioChannels = 1;
        QCOMPARE(FormatTexts::audioText(track), u"AAC · mono"_s);
    }

    // What a pasted address becomes; nothing for what is no web address.
    void addressCleanUp() {
        const QList<std::pair<QString, QString>> cases{
            {u"[Mira](https://example.invalid/a?x=1\\&y=2)"_s, u"https://example.invalid/a?x=1&y=2"_s},
            {u" <https://example.invalid/mi\\_video> "_s, u"https://example.invalid/mi_video"_s},
            {u"HTTPS://Example.invalid/v"_s, u"https://example.invalid/v"_s},
            {u"ftp://example.invalid/a"_s, {}},
            {u"https:///a"_s, {}},
            {u"example.invalid/v"_s, {}},
            {u"<>"_s, {}},
            {u"https://exa mple.invalid/"_s, {}},
            {u"https://example.invalid/mi video.mp4"_s, u"https://example.invalid/mi%20video.mp4"_s},
            {u"mira este http://example.invalid/v?a=1, es bueno."_s, u"http://example.invalid/v?a=1"_s},
            {u"mira [esto](https://example.invalid/v)"_s, u"https://example.invalid/v"_s},
            {u"www.example.invalid/v"_s, u"https://www.example.invalid/v"_s},
            {u"https://example.invalid/1\r\nhttps://example.invalid/2"_s, u"https://example.invalid/1"_s},
            {u"https://example.invalid/1 https://example.invalid/2"_s, u"https://example.invalid/1"_s},
            {u"hola\n\nhttps://example.invalid/2"_s, u"https://example.invalid/2"_s}};
        for (const auto &[pasted, valid] : cases) {
            const std::optional<QUrl> url = AppModel::validatedWebURL(pasted);
            QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), valid);
        }
    }

    // The menus, pasting, the sizes of the content, and Qt's own texts in Spanish.
    void windowChromeAndSizes() {
        CHECKED(startWithTools(MainWindow::defaultContentSize));
        QStringList menus;
        for (QAction *menu : m_window->menuBar()->actions()) {
            QStringList items;
            for (QAction *item : menu->menu()->actions())
                items.append(item->isSeparator()
                                 ? u"-"_s
                                 : QString(item->text() + u' ' + item->shortcut().toString(QKeySequence::PortableText))
                                       .trimmed());
            menus.append(menu->text().remove(u'&') + u": "_s + items.join(u" | "_s));
        }
        QCOMPARE(
            menus,
            QStringList(
                {u"Archivo: Nueva descarga Ctrl+N | - | Salir Ctrl+Q"_s,
                 u"Editar: Pegar enlace Ctrl+Shift+V | - | Preferencias… Ctrl+,"_s,
                 u"Descarga: Analizar Ctrl+Return | - | Cancelar Esc | Mostrar archivo en su carpeta | - | Cola | Historial Ctrl+H"_s,
                 u"Ayuda: Buscar actualizaciones… | - | Acerca de Torvel Downloader"_s}));
        m_window->menuBar()->actions().at(1)->menu()->popup(m_window->mapToGlobal(QPoint(60, 30)));
        QTest::qWait(100);
        QVERIFY(TestSupport::saveScreenshot(m_window->menuBar()->actions().at(1)->menu(), u"menu-editar"_s));
        m_window->menuBar()->actions().at(1)->menu()->close();

        // "Pegar enlace" and "Pegar" clean what they paste and analyze nothing.
        m_model->setUrlInput(u"antes"_s);
        action("pasteLinkAction")->trigger();
        QCOMPARE(m_model->urlInput(), u"antes"_s);
        m_desktop->clipboard = u"  [vídeo](<https://example.invalid/watch?v=1\\&t=2>)\n"_s;
        action("pasteLinkAction")->trigger();
        QCOMPARE(m_model->urlInput(), u"https://example.invalid/watch?v=1&t=2"_s);
        m_desktop->clipboard = u"[mira](https://video.example/v\\_1)"_s;
        CHECKED(click(u"pasteButton"_s));
        QCOMPARE(find<URLTextField>(u"urlField"_s)->toPlainText(), u"https://video.example/v_1"_s);
        QCOMPARE(m_model->phase(), Phase::idle);
        QVERIFY(!QFileInfo::exists(path(u"analyses.log"_s)));

        // At the default size "Descargar" shows unscrolled in every ready state with the
        // advanced formats collapsed: each standard choice, and a failed download's message.
        CHECKED(analyze());
        for (const QString &choice : {u"compatible-mp4"_s, u"audio-only"_s, u"recommended"_s}) {
            CHECKED(click(u"choiceTile-"_s + choice));
            CHECKED(verifyDownloadButtonShows(choice));
            QTest::qWait(100); // the column settles after the choice card changes height
            CHECKED(screenshot(u"mainwindow-default-size-"_s + choice));
        }
        CHECKED(click(u"choiceTile-audio-only"_s));
        TestSupport::writeFile(
            path(u"download-error"_s),
            "ERROR: [generic] abc: Unable to download webpage: HTTP Error 403: Forbidden (caused by "
            "<HTTPError 403: 'Forbidden'>); please report this issue on https://github.com/yt-dlp\n");
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(m_model->phase(), Phase::failed);
        CHECKED(verifyDownloadButtonShows(u"failed"_s));
        CHECKED(screenshot(u"mainwindow-default-size-failed"_s));
        release(u"download-error"_s);
        // The window's minimum size leaves the content its own minimum, where the ready state
        // shows every way of downloading above the pinned destination, unscrolled (the queue's
        // panel, showing the failed item, shares that height unless it is hidden).
        m_window->findChild<QAction *>(u"queueAction"_s)->setChecked(false);
        m_window->resize(m_window->minimumSize());
        QTRY_COMPARE(m_window->centralWidget()->size(), MainWindow::minimumContentSize);
        CHECKED(analyze());
        QScrollArea *area = content()->scrollArea();
        area->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        for (const QString &choice : {u"recommended"_s, u"compatible-mp4"_s, u"audio-only"_s}) {
            QWidget *tile = find(u"choiceTile-"_s + choice);
            const QRect shownTile(tile->mapTo(area->viewport(), QPoint(0, 0)), tile->size());
            QVERIFY2(area->viewport()->rect().contains(shownTile),
                     qPrintable(
                         u"%1 ends at %2 of %3"_s.arg(choice).arg(shownTile.bottom()).arg(area->viewport()->height())));
        }
        QVERIFY(TestSupport::saveScreenshot(m_window.get(), u"mainwindow-minimum-size"_s));

        // Qt's own texts are Spanish: the text fields' menu and the folder chooser.
        const std::unique_ptr<QMenu> fieldMenu(find<URLTextField>(u"urlField"_s)->createStandardContextMenu());
        QCOMPARE(fieldMenu->actions().constFirst()->text().remove(u'&').section(u'\t', 0, 0), u"Deshacer"_s);
        QString cancelText;
        QTimer::singleShot(0, this, [&cancelText] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            dialog->resize(760, 460);
            QTest::qWait(200);
            TestSupport::saveScreenshot(dialog, u"folder-chooser"_s);
            cancelText = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->text();
            dialog->reject();
        });
        LinuxDesktopServices desktop;
        QCOMPARE(desktop.chooseFolder(u"Elegir carpeta de descargas"_s, u"Seleccionar"_s, m_dir->path()), std::nullopt);
        QCOMPARE(cancelText.remove(u'&'), u"Cancelar"_s);
    }

    // The options and about windows: each exists once, follows the model, shows its whole content
    // at its usual width and writes what the user changes. Also run at double scale.
    void optionsAndAboutWindows() {
        // Firefox as most systems install it, Brave from Flatpak.
        QVERIFY(QDir().mkpath(path(u"home/.mozilla/firefox"_s)));
        QVERIFY(QDir().mkpath(path(u"home/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"_s)));
        const QString cookiesFile = TestSupport::writeFile(path(u"home/Documentos/cookies de youtube.txt"_s), "#\n");
        CHECKED(startWithTools(MainWindow::defaultContentSize));
        m_settings->setDownloadDirectory(u"~/Descargas/Vídeos de la semana/Torvel"_s);
        m_settings->setCookies(cookiesFile);
        QVERIFY(TestSupport::saveScreenshot(m_window.get(), u"main-window"_s));
        QVERIFY(!m_window->optionsWindow());
        action("optionsAction")->trigger();
        OptionsWindow *options = m_window->optionsWindow();
        QVERIFY(options && QTest::qWaitForWindowExposed(options));
        QTabWidget *tabs = options->tabs();
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(options->width(), OptionsWindow::defaultWidth);
        QVERIFY(options->height() >= OptionsWindow::defaultHeight);
        QVERIFY(centredOnMainWindow(options));
        const QSize optionsSize = options->size();
        CHECKED(verifyNothingClipped(find(u"generalPage"_s, options)));
        QVERIFY(TestSupport::saveScreenshot(options, u"options-general"_s));

        // Cookies: the browsers found, a file through the chooser; a value that names nothing
        // usable shows "Ninguno" and stays stored.
        auto *cookies = find<QComboBox>(u"cookiesSourceCombo"_s, options);
        auto *cookiesPath = find<ElidedPathField>(u"cookiesFileField"_s, options);
        QStringList items;
        for (int i = 0; i < cookies->count(); ++i)
            items.append(cookies->itemText(i));
        QCOMPARE(items, (QStringList{u"Ninguno"_s, u"Firefox"_s, u"Brave"_s, u"Archivo de cookies…"_s}));
        QCOMPARE(cookies->currentText(), u"Archivo de cookies…"_s);
        QVERIFY(cookiesPath->isVisible() && cookiesPath->fullText() == cookiesFile);
        const auto choose = [cookies](int index) { Q_EMIT cookies->activated(index); };
        choose(1);
        QCOMPARE(m_settings->cookies(), u"firefox"_s);
        QVERIFY(!cookiesPath->isVisible());
        choose(3); // the chooser, cancelled
        QCOMPARE(cookies->currentText(), u"Firefox"_s);
        m_desktop->fileAnswer = cookiesFile;
        choose(3);
        QCOMPARE(m_settings->cookies(), cookiesFile);
        QVERIFY(m_desktop->fileRequests == (QList<FakeDesktopServices::FolderRequest>{
                                               {u"Elegir archivo de cookies"_s, u"Usar archivo"_s, path(u"home"_s)},
                                               {u"Elegir archivo de cookies"_s, u"Usar archivo"_s, path(u"home"_s)}}));
        m_settings->setCookies(u"netscape"_s);
        QCOMPARE(cookies->currentText(), u"Ninguno"_s);
        QCOMPARE(m_settings->cookies(), u"netscape"_s);
        choose(0);
        QCOMPARE(m_settings->cookies(), QString());

        auto *scheme = find<QLabel>(u"protocolSchemeLabel"_s, options);
        QCOMPARE(scheme->text(), u"tdl://"_s);
        const QFontMetrics schemeMetrics(scheme->font());
        QCOMPARE(schemeMetrics.horizontalAdvance(u'i'), schemeMetrics.horizontalAdvance(u'm'));
        QVERIFY(scheme->textInteractionFlags() & Qt::TextSelectableByMouse);

        // The folder: the expanded path, replaced when the user chooses another one.
        auto *folder = find<ElidedPathField>(u"downloadFolderField"_s, options);
        const QString expanded = path(u"home/Descargas/Vídeos de la semana/Torvel"_s);
        QCOMPARE(folder->fullText(), expanded);
        QVERIFY(folder->isReadOnly());
        m_desktop->folderAnswer = path(u"Otra carpeta"_s);
        QTest::mouseClick(find<QPushButton>(u"chooseFolderButton"_s, options), Qt::LeftButton);
        QVERIFY((m_desktop->folderRequests == QList<FakeDesktopServices::FolderRequest>{
                                                  {u"Elegir carpeta de descargas"_s, u"Seleccionar"_s, expanded}}));
        QCOMPARE(m_settings->downloadDirectory(), path(u"Otra carpeta"_s));
        QCOMPARE(folder->fullText(), path(u"Otra carpeta"_s));
        // A path longer than the row keeps both ends on one line.
        const QString deep = u"~/"_s + u"carpeta-muy-larga/"_s.repeated(20) + u"final"_s;
        m_settings->setDownloadDirectory(deep);
        QCOMPARE(folder->fullText(), path(u"home/"_s) + deep.mid(2));
        QVERIFY2(folder->text().contains(QChar(0x2026)), qPrintable(folder->text()));
        QVERIFY(folder->text().startsWith(path(u"home"_s).left(4)) && folder->text().endsWith(u"final"_s));
        QVERIFY(folder->fontMetrics().horizontalAdvance(folder->text()) < folder->width());

        // Each switch writes its setting and follows it.
        const std::pair<const char *, bool (AppSettings::*)() const> switches[] = {
            {"revealWhenFinished", &AppSettings::revealWhenFinished},
            {"notifyWhenFinished", &AppSettings::notifyWhenFinished},
            {"embedMetadata", &AppSettings::embedMetadata},
            {"resumeQueueAtStart", &AppSettings::resumeQueueAtStart}};
        for (const auto &[name, read] : switches) {
            auto *toggle = find<SwitchButton>(QString::fromLatin1(name) + u"Switch"_s, options);
            QVERIFY(toggle->isChecked());
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCOMPARE((m_settings.get()->*read)(), false);
            m_settings->setProperty(name, true);
            QVERIFY(toggle->isChecked());
        }
        QCOMPARE(textOf(u"notifyWhenFinishedLabel"_s, options), u"Avisar al terminar una descarga"_s);
        QCOMPARE(textOf(u"resumeQueueAtStartLabel"_s, options), u"Reanudar la cola al iniciar"_s);
        // "Descargas simultáneas" reaches the running queue at once.
        auto *jobs = find<QSpinBox>(u"concurrentDownloadsSpinBox"_s, options);
        QCOMPARE(textOf(u"concurrentDownloadsLabel"_s, options), u"Descargas simultáneas"_s);
        QCOMPARE((QList<int>{jobs->value(), jobs->minimum(), jobs->maximum()}), (QList<int>{3, 1, 8}));
        jobs->stepBy(2);
        QCOMPARE(m_settings->concurrentDownloads(), 5);
        QCOMPARE(m_model->queue().runner().maximumJobs(), 5);
        m_settings->setConcurrentDownloads(1);
        QCOMPARE(jobs->value(), 1);

        // Red: the fragments fetched at once, the speed limit and the proxy. What cannot be used
        // stays in its field with the reason under it, and the setting keeps its value.
        tabs->setCurrentIndex(OptionsWindow::tabIndex(AppModel::OptionsTab::network));
        QCOMPARE(tabs->tabText(tabs->currentIndex()), u"Red"_s);
        auto *fragments = find<QSpinBox>(u"concurrentFragmentsSpinBox"_s, options);
        QVERIFY(fragments->isVisible());
        QCOMPARE(textOf(u"concurrentFragmentsLabel"_s, options), u"Fragmentos simultáneos"_s);
        QCOMPARE((QList<int>{fragments->value(), fragments->minimum(), fragments->maximum()}), (QList<int>{4, 1, 16}));
        fragments->stepBy(2);
        QCOMPARE(m_settings->concurrentFragments(), 6);
        m_settings->setConcurrentFragments(1);
        QCOMPARE(fragments->value(), 1);
        QCOMPARE(textOf(u"embedMetadataLabel"_s, options), u"Guardar título, capítulos y portada en el archivo"_s);
        auto *languages = find<QLineEdit>(u"preferredSubtitlesField"_s, options);
        QCOMPARE(textOf(u"preferredSubtitlesLabel"_s, options), u"Subtítulos preferidos"_s);
        QCOMPARE(languages->text(), QString());
        languages->setText(u" es, en "_s);
        Q_EMIT languages->editingFinished();
        QCOMPARE(m_settings->preferredSubtitles(), u"es, en"_s);
        auto *rate = find<QLineEdit>(u"limitRateField"_s, options);
        QTest::keyClicks(rate, u"2M"_s);
        QCOMPARE(m_settings->limitRate(), u"2M"_s);
        QTest::keyClicks(rate, u"x"_s);
        QCOMPARE(m_settings->limitRate(), u"2M"_s);
        QVERIFY(textOf(u"limitRateProblemLabel"_s, options).startsWith(u"Escribe la velocidad como un número"_s));
        auto *mode = find<QComboBox>(u"proxyModeBox"_s, options);
        auto *address = find<QLineEdit>(u"proxyAddressField"_s, options);
        QCOMPARE(mode->currentText(), u"El del sistema"_s);
        QVERIFY(!address->isEnabled());
        mode->setCurrentIndex(2);
        Q_EMIT mode->activated(2);
        QVERIFY(address->isEnabled());
        QTest::keyClicks(address, u"socks5://ana:clave@127.0.0.1:1080"_s);
        QCOMPARE(m_settings->proxy().address, u"socks5://ana:clave@127.0.0.1:1080"_s);
        address->clear();
        QTest::keyClicks(address, u"proxy.example:8080"_s);
        QCOMPARE(textOf(u"proxyProblemLabel"_s, options),
                 u"La dirección debe comenzar con http://, https:// o socks5://."_s);
        QCOMPARE(m_settings->proxy().address, u"socks5://ana:clave@127.0.0.1:1080"_s);
        CHECKED(verifyNothingClipped(options));
        QVERIFY(TestSupport::saveScreenshot(options, u"options-network"_s));
        mode->setCurrentIndex(1);
        Q_EMIT mode->activated(1);
        QCOMPARE(m_settings->proxy().kind, NetworkOptions::Proxy::Kind::system);

        // Both ways: the tab the user picks lands in the model, the model's tab is shown. The
        // about tab is the compact view and needs no scrolling.
        tabs->setCurrentIndex(OptionsWindow::tabIndex(AppModel::OptionsTab::about));
        QCOMPARE(m_model->selectedOptionsTab(), AppModel::OptionsTab::about);
        QVERIFY(tabs->currentWidget()->findChild<AboutView *>()->isCompact());
        QTRY_VERIFY(fitsWithoutScrolling(options, qobject_cast<QScrollArea *>(tabs->currentWidget()),
                                         OptionsWindow::defaultHeight));
        QVERIFY(TestSupport::saveScreenshot(options, u"options-about"_s));
        m_model->setSelectedOptionsTab(AppModel::OptionsTab::tools);
        QCOMPARE(tabs->currentIndex(), OptionsWindow::tabIndex(AppModel::OptionsTab::tools));
        // Every tab in the same window size.
        QTest::qWait(100);
        QCOMPARE(options->size(), optionsSize);

        // Esc closes; "Opciones…" reuses the one window, centred again, and always starts on General.
        QTest::keyClick(options->focusWidget() ? options->focusWidget() : options, Qt::Key_Escape);
        QVERIFY(!options->isVisible());
        options->move(0, 0);
        action("optionsAction")->trigger();
        QVERIFY(centredOnMainWindow(options));
        QCOMPARE(m_window->optionsWindow(), options);
        QVERIFY(options->isVisible());
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(m_window->findChildren<OptionsWindow *>().size(), 1);
        // A tool's pill opens Herramientas; the toolbar's button opens General again.
        QTest::mouseClick(find<ToolStatusPill>(u"ffmpegPill"_s), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), OptionsWindow::tabIndex(AppModel::OptionsTab::tools));
        QTest::mouseClick(find<QToolButton>(u"optionsToolButton"_s), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(m_model->selectedOptionsTab(), AppModel::OptionsTab::general);

        // The about window is the full view, also single, and fits its content.
        action("aboutAction")->trigger();
        AboutWindow *about = m_window->aboutWindow();
        QVERIFY(about && QTest::qWaitForWindowExposed(about));
        QVERIFY(!about->view()->isCompact());
        QCOMPARE(about->width(), AboutWindow::defaultWidth);
        QVERIFY(centredOnMainWindow(about));
        QTRY_VERIFY(fitsWithoutScrolling(about, about->findChild<QScrollArea *>(), AboutWindow::defaultHeight));
        CHECKED(verifyNothingClipped(about));
        QVERIFY(TestSupport::saveScreenshot(about, u"about-window"_s));
        // The build's own version outside a bundle, a "Detectado" line only for the tool found, and
        // links that open their projects.
        AboutView *view = about->view();
        QCOMPARE(textOf(u"aboutVersionLabel"_s, view), QStringLiteral("Versión " TORVEL_VERSION));
        QCOMPARE(detectedLines(view), u"aboutDetected-yt-dlp Detectado: 2023.03.04"_s);
        QList<QUrl> opened;
        view->setUrlOpener([&opened](const QUrl &url) { opened.append(url); });
        auto *link = find<QLabel>(u"aboutLink-yt-dlp"_s, view);
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(6, link->height() / 2));
        auto *maker = find<QLabel>(u"aboutMakerLink"_s, view);
        QTest::mouseClick(maker, Qt::LeftButton, {}, maker->rect().center());
        QCOMPARE(opened, (QList<QUrl>{QUrl(u"https://github.com/yt-dlp/yt-dlp"_s), QUrl(u"https://torvel.example"_s)}));
        // Esc reaches the window from the link that has the focus.
        QVERIFY(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about->focusWidget(), Qt::Key_Escape);
        QVERIFY(!about->isVisible());
        action("aboutAction")->trigger();
        QCOMPARE(m_window->aboutWindow(), about);
        QVERIFY(about->isVisible());
    }

    void screenshotsAtDoubleScale() {
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QSKIP("already running scaled");
        QProcess scaled;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        scaled.setProcessEnvironment(environment);
        scaled.setProcessChannelMode(QProcess::ForwardedChannels);
        scaled.start(QCoreApplication::applicationFilePath(), {u"optionsAndAboutWindows"_s});
        QVERIFY(scaled.waitForFinished(60000));
        QCOMPARE(scaled.exitCode(), 0);
        const QImage image(TestSupport::artefactFolder(u"ui"_s) + u"/options-general@2x.png"_s);
        QCOMPARE(image.width(), 2 * OptionsWindow::defaultWidth);
    }

    // From idle through the analysis, the choices, formats and pairing, a download cancelled, one
    // failed and one completed, to a new download.
    void fromIdleToCompleted() {
        CHECKED(startWithTools());
        CHECKED(checkState(u"idleView"_s, u"analyze"_s));
        auto *analyzeButton = find<QPushButton>(u"analyzeButton"_s);
        auto *field = find<URLTextField>(u"urlField"_s);
        QTest::keyClicks(field, u"   "_s);
        QVERIFY(!analyzeButton->isEnabled());
        // "Analizar" from the menu with only blanks asks for a valid address.
        action("analyzeAction")->trigger();
        QCOMPARE(m_model->errorMessage(), u"Introduce una URL válida que comience con http:// o https://."_s);
        QCOMPARE(shownViews(), u"errorCard newDownloadButton"_s);

        // A long address grows the field to three lines, never more.
        m_model->setUrlInput(u"https://video.example/"_s + QString(600, u'a'));
        QTRY_COMPARE(field->visibleLineCount(), URLTextField::maximumLines);
        m_model->setUrlInput(QString());
        QTRY_COMPARE(field->visibleLineCount(), 1);
        action("newDownloadAction")->trigger();
        CHECKED(checkState(u"idleView"_s, u"analyze"_s, u"contentview-idle"_s));

        touch(u"hold-analysis"_s);
        QTest::keyClicks(field, u"  "_s + pageAddress);
        // Return in the field analyzes, like the button, and adds no line.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(m_model->phase(), Phase::analyzing);
        QCOMPARE(analyzeButton->text(), u"Analizando"_s);
        QVERIFY(!analyzeButton->isEnabled() && !field->isEnabled() && !find(u"pasteButton"_s)->isEnabled());
        QCOMPARE(field->toPlainText(), pageAddress);
        CHECKED(checkState(u"workingCard newDownloadButton"_s, u"cancel"_s, u"contentview-analyzing"_s));

        release(u"hold-analysis"_s);
        QTRY_COMPARE(m_model->phase(), Phase::ready);
        QCOMPARE(analyzeButton->text(), u"Analizar"_s);
        QVERIFY(analyzeButton->isEnabled());
        CHECKED(checkState(u"mediaCard choiceCard destinationCard newDownloadButton"_s, u"analyze"_s));
        QCOMPARE(texts({u"mediaTitleLabel"_s, u"mediaUploaderLabel"_s, u"mediaDurationLabel"_s,
                        u"mediaFormatCountLabel"_s, u"advancedFormatsToggle"_s, u"destinationPathLabel"_s}),
                 QStringList({mediaTitle, u"Canal Torvel"_s, u"1:00"_s, u"6 formatos"_s, u"Formatos avanzados (5)"_s,
                              destination()}));
        QCOMPARE(selectedTiles(), u"choiceTile-recommended"_s);
        // The thumbnail's address refuses connections: the placeholder icon stands in.
        QTRY_COMPARE(find<ThumbnailView>(u"thumbnailView"_s)->state(), ThumbnailView::State::placeholder);

        // Grey texts follow a palette changed while the window is open.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::WindowText, QColor(236, 236, 236));
        dark.setColor(QPalette::Window, QColor(30, 30, 34));
        QApplication::setPalette(dark);
        for (const char *name : {"idlePromiseLabel", "headerSubtitleLabel", "mediaUploaderLabel", "destinationCaption",
                                 "choiceSubtitleLabel"})
            QTRY_COMPARE(find(QString::fromLatin1(name))->palette().color(QPalette::WindowText),
                         TorvelTheme::secondaryText(dark));
        QApplication::setPalette(light);
        QTRY_COMPARE(find(u"mediaUploaderLabel"_s)->palette().color(QPalette::WindowText),
                     TorvelTheme::secondaryText(light));

        // Choices, exact formats and the audio pairing.

        CHECKED(click(u"choiceTile-compatible-mp4"_s));
        QCOMPARE(m_model->selectedChoiceID(), u"compatible-mp4"_s);
        QCOMPARE(selectedTiles(), u"choiceTile-compatible-mp4"_s);
        QVERIFY(!shown(u"audioExportFormatView"_s));

        CHECKED(click(u"choiceTile-audio-only"_s));
        QCOMPARE(texts({u"audioFormatDescription"_s, u"audioFormatFFmpegWarning"_s}),
                 QStringList({u"Buena calidad y compatibilidad con dispositivos Apple"_s,
                              u"FFmpeg es necesario para extraer y convertir el audio."_s}));
        auto *picker = find<SegmentedControl>(u"audioFormatPicker"_s);
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(1).center());
        QCOMPARE(textOf(u"audioFormatDescription"_s), u"Compatibilidad amplia con reproductores y equipos antiguos"_s);
        QCOMPARE(textOf(u"choiceSubtitleLabel"_s, find(u"choiceTile-audio-only"_s)), u"Extrae el audio en MP3"_s);
        CHECKED(verifyNothingClipped());

        AdvancedFormatsView *advanced = openAdvancedFormats();
        QCOMPARE(advanced->cards().size(), 5);
        QVERIFY(!find(u"exactFormatCard-sb0"_s));
        QCOMPARE(texts({u"formatQualityLabel"_s, u"formatResolutionLabel"_s, u"formatFpsLabel"_s,
                        u"formatBitrateLabel"_s, u"formatSizeLabel"_s, u"formatAudioLabel"_s},
                       find(u"exactFormatCard-137"_s)),
                 QStringList({u"1080p"_s, u"1920×1080"_s, u"30 fps"_s, u"1.5 Mb/s"_s, u"~11,3 MB"_s, u"Sin audio"_s}));
        QCOMPARE(textOf(u"formatAudioLabel"_s, find(u"exactFormatCard-251"_s)), u"Opus · 160 kb/s · 6 canales"_s);

        const QList<ExactFormatCard *> cards = advanced->cards();
        CHECKED(click(u"exactFormatCard-137"_s));
        QCOMPARE(selectedTiles(), u"exactFormatCard-137"_s);
        QCOMPARE(advanced->cards(), cards); // selecting moves the marks, it makes no new cards
        QCOMPARE(texts({u"audioPairingVideo"_s, u"audioPairingCurrentLabel"_s, u"audioPairingFooter"_s}),
                 QStringList({u"Video 137"_s, u"ID 140 · M4A · 130 kb/s · 3,2 MB"_s,
                              u"FFmpeg es necesario para unir el video y el audio."_s}));
        // The current track carries the check mark.
        QStringList menu;
        for (QAction *item : find<AudioPairingView>(u"audioPairingView"_s)->menu()->actions())
            menu.append(item->isSeparator() ? u"-"_s : item->text());
        QCOMPARE(menu, QStringList({u"Sin audio"_s, u"-"_s, u"ID 140 · M4A · 130 kb/s · 3,2 MB"_s,
                                    u"ID 251 · WEBM · 128 kb/s"_s}));
        QVERIFY(!pairingAction(u"audioPairing-140"_s)->icon().isNull());
        QVERIFY(pairingAction(u"audioPairing-251"_s)->icon().isNull());
        pairingAction(u"audioPairing-251"_s)->trigger();
        QCOMPARE(textOf(u"audioPairingCurrentLabel"_s), u"ID 251 · WEBM · 128 kb/s"_s);
        CHECKED(verifyNothingClipped());
        CHECKED(screenshot(u"contentview-ready-advanced"_s, u"audioPairingView"_s));

        // "Recortar": a stretch past the video's end, or ending before it starts, is refused
        // under the fields and "Descargar" waits; empty fields keep the whole video.
        auto *sectionStart = find<QLineEdit>(u"sectionStartField"_s);
        auto *sectionEnd = find<QLineEdit>(u"sectionEndField"_s);
        QCOMPARE(sectionEnd->placeholderText(), u"1:00"_s);
        QTest::keyClicks(sectionEnd, u"1:30"_s);
        QCOMPARE(textOf(u"sectionProblemLabel"_s), u"El recorte pasa del final del video, que dura 1:00."_s);
        QVERIFY(!find(u"downloadButton"_s)->isEnabled());
        sectionEnd->clear();
        QTest::keyClicks(sectionStart, u"0:40"_s);
        QTest::keyClicks(sectionEnd, u"25"_s);
        QCOMPARE(textOf(u"sectionProblemLabel"_s), u"El final del recorte debe ser posterior al inicio."_s);
        CHECKED(screenshot(u"contentview-ready-section-refused"_s, u"sectionView"_s));
        sectionStart->clear();
        QTest::keyClicks(sectionStart, u"0:10"_s);
        QVERIFY(!shown(u"sectionProblemLabel"_s) && find(u"downloadButton"_s)->isEnabled());
        QCOMPARE(m_model->section(), (MediaSection{10, 25}));
        CHECKED(verifyNothingClipped());
        CHECKED(screenshot(u"contentview-ready-section"_s, u"sectionView"_s));
        sectionStart->clear();
        sectionEnd->clear();
        QCOMPARE(m_model->section(), std::nullopt);

        // Download, cancel from the menu, fail, try again from the same choices, succeed, start anew.
        // Four fifths of the first of two transfers: about 40 %.
        TestSupport::writeFile(path(u"progress.txt"_s),
                               "__TORVEL_PROGRESS__ 80.0%|8000000|10000000|NA|1500000|42|1|2|137|vp9|none\n");
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_VERIFY(m_model->progress().fraction > 0.3);
        // The download runs in the queue: the field takes the next address meanwhile.
        QVERIFY(find(u"urlField"_s)->isEnabled() && find(u"pasteButton"_s)->isEnabled());
        const double fraction = m_model->progress().fraction;
        QVERIFY2(fraction > 0.38 && fraction < 0.42, qPrintable(QString::number(fraction)));
        QCOMPARE(textOf(u"progressPercentLabel"_s), FormatTexts::percentageText(fraction));
        QCOMPARE(find<QProgressBar>(u"progressBar"_s)->value(), int(fraction * 1000));
        QCOMPARE(
            texts({u"progressTitleLabel"_s, u"progressStatusLabel"_s, u"progressSpeedLabel"_s, u"progressEtaLabel"_s}),
            QStringList({mediaTitle, u"8,0 MB de 10,0 MB"_s, u"1,5 MB/s"_s, u"Quedan 0:42"_s}));
        CHECKED(checkState(u"downloadingCard"_s, u"analyze cancel"_s, u"contentview-downloading"_s));
        // "Nueva descarga" is not offered while a download runs.
        QVERIFY(!action("newDownloadAction")->isEnabled());

        // "Cancelar" stops yt-dlp and keeps the media and the selection, saying so until the
        // next step.
        action("cancelAction")->trigger();
        QTRY_COMPARE(m_model->phase(), Phase::ready);
        QVERIFY(shown(u"downloadNoticeLabel"_s));
        QCOMPARE(textOf(u"downloadNoticeLabel"_s), u"Descarga cancelada."_s);
        QCOMPARE(m_model->errorMessage(), QString());
        release(u"hold-download"_s);
        QCOMPARE(selectedTiles(), u"exactFormatCard-137"_s);
        QCOMPARE(textOf(u"audioPairingCurrentLabel"_s), u"ID 251 · WEBM · 128 kb/s"_s);
        QCOMPARE(readFile(path(u"format.txt"_s)), QByteArray("137+251"));
        // The progress redraws left the format grid alone.
        QCOMPARE(advanced->cards(), cards);
        // The item stays in the queue, cancelled, with its partial data for a retry from there.
        const QList<QueueItem> queued = m_model->queue().store().items();
        QVERIFY(queued.size() == 1 && queued.first().state == QueueState::cancelled);
        QVERIFY(QFileInfo(queued.first().jobFolder).isDir());
        QCOMPARE(m_model->progress(), DownloadProgress::initial());

        pairingAction(u"audioPairingNone"_s)->trigger();
        QCOMPARE(m_model->selectedAudioFormatID(), std::nullopt);
        QCOMPARE(textOf(u"audioPairingFooter"_s),
                 u"Se descargará el formato de video tal como está, sin agregar audio."_s);

        // FFmpeg turns up: the warnings give way.
        TestSupport::writeScript(path(u"bin/ffmpeg"_s),
                                 u"echo 'ffmpeg version 5.1.2 Copyright (c) the FFmpeg developers'"_s);
        m_model->refreshDependencies();
        QTRY_VERIFY(m_model->ffmpeg());
        pairingAction(u"audioPairing-140"_s)->trigger();
        QCOMPARE(textOf(u"audioPairingFooter"_s), u"FFmpeg combinará ambas pistas en un único archivo."_s);
        // A format with audio of its own needs no pairing.
        CHECKED(click(u"exactFormatCard-18"_s));
        QVERIFY(!shown(u"audioPairingView"_s));
        CHECKED(click(u"choiceTile-audio-only"_s));
        QVERIFY(!shown(u"audioFormatFFmpegWarning"_s));

        // Audio only, to another folder: the download fails.
        m_desktop->folderAnswer = path(u"Elegida"_s);
        CHECKED(click(u"changeFolderButton"_s));
        QCOMPARE(textOf(u"destinationPathLabel"_s), path(u"Elegida"_s));
        TestSupport::writeFile(path(u"download-error"_s),
                               "ERROR: [youtube] abc: Este video no está disponible en tu país\n");
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(m_model->phase(), Phase::failed);
        QVERIFY(!shown(u"downloadNoticeLabel"_s));
        auto *message = find<SelectableText>(u"errorMessageLabel"_s);
        message->selectAll();
        QCOMPARE(message->textCursor().selectedText(),
                 u"ERROR: [youtube] abc: Este video no está disponible en tu país"_s);
        QCOMPARE(selectedTiles(), u"choiceTile-audio-only"_s);
        CHECKED(checkState(u"errorCard mediaCard choiceCard destinationCard newDownloadButton"_s, u"analyze"_s,
                           u"contentview-failed"_s));

        // "Descargar" again, this time to the end; the final file is being written: 0.999.
        release(u"download-error"_s);
        m_settings->setRevealWhenFinished(false);
        touch(u"report-file"_s);
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(m_model->progress().fraction, 0.999);
        QCOMPARE(textOf(u"progressPercentLabel"_s), u"99 %"_s);
        release(u"hold-download"_s);
        QTRY_COMPARE(m_model->phase(), Phase::completed);
        QCOMPARE(textOf(u"completedFileLabel"_s), resultName);
        QVERIFY(m_desktop->revealedFiles.isEmpty());
        // yt-dlp's look-alikes for ":", "?", "|", "*", '"', "<", ">", "/" and "\" all have glyphs.
        QString lookAlikes = QString(QChar(0x29F8)) + QChar(0x29F9);
        for (char16_t code = 0xFF01; code <= 0xFF5E; ++code)
            lookAlikes += QChar(code);
        QCOMPARE(undrawable(find(u"completedFileLabel"_s)->font(), lookAlikes), QString());
        CHECKED(checkState(u"completedCard mediaCard newDownloadButton"_s, u"analyze reveal"_s,
                           u"contentview-completed"_s));

        const QString placed = path(u"Elegida/"_s) + resultName;
        CHECKED(click(u"revealButton"_s));
        action("revealAction")->trigger();
        QCOMPARE(m_desktop->revealedFiles, QStringList({placed, placed}));
        QCOMPARE(m_desktop->reveals, QList<DesktopServices::Reveal>(2, DesktopServices::Reveal::asked));
        CHECKED(click(u"newDownloadButton"_s));
        QCOMPARE(find<URLTextField>(u"urlField"_s)->toPlainText(), QString());
        CHECKED(checkState(u"idleView"_s, u"analyze"_s));
        // A new download keeps the way of downloading but forgets the paired track.
        QCOMPARE(m_model->selectedChoiceID(), u"audio-only"_s);
        QCOMPARE(m_model->selectedAudioFormatID(), std::nullopt);
        m_model->startDownload(); // nothing to download from idle
        QCOMPARE(m_model->phase(), Phase::idle);
    }

    // Without yt-dlp the window waits for the tool search, then warns until the user chooses one.
    // An analysis that fails still lets the default choice download; each copy gets its own name.
    void missingYTDLPThenAFailedAnalysis() {
        // A candidate that takes a moment to answer and then fails: the check runs, finds nothing.
        TestSupport::writeScript(path(u"bin/yt-dlp"_s), u"sleep 0.4; exit 1"_s);
        CHECKED(start());
        QVERIFY(m_model->isCheckingTools());
        QVERIFY(!shown(u"missingToolWarning"_s));
        QTRY_VERIFY(!m_model->isCheckingTools());
        QVERIFY(shown(u"missingToolWarning"_s));
        for (const char *pill : {"ytDLPPill", "ffmpegPill"})
            QCOMPARE(find<ToolStatusPill>(QString::fromLatin1(pill))->state(), ToolIndicatorState::missing);

        // "Abrir opciones" shows the options where they were left.
        m_model->setSelectedOptionsTab(AppModel::OptionsTab::about);
        CHECKED(click(u"openOptionsButton"_s));
        QVERIFY(m_window->optionsWindow() && m_window->optionsWindow()->isVisible());
        QCOMPARE(m_window->optionsWindow()->tabs()->currentIndex(),
                 OptionsWindow::tabIndex(AppModel::OptionsTab::about));
        QCOMPARE(detectedLines(m_window->optionsWindow()), QString());

        m_model->setUrlInput(pageAddress);
        CHECKED(click(u"analyzeButton"_s));
        QCOMPARE(textOf(u"errorMessageLabel"_s),
                 u"No encontramos yt-dlp. Abre Opciones para seleccionar el ejecutable o instalarlo."_s);
        CHECKED(checkState(u"errorCard newDownloadButton"_s, u"analyze"_s));

        // The user chooses a yt-dlp outside the search path and the warning goes; a chooser
        // cancelled for FFmpeg changes nothing.
        writeFakeYTDLP(u"elsewhere/yt-dlp"_s);
        m_desktop->executableAnswer = path(u"elsewhere/yt-dlp"_s);
        m_model->chooseExecutable(ToolKind::ytDLP);
        QTRY_COMPARE(find<ToolStatusPill>(u"ytDLPPill"_s)->state(), ToolIndicatorState::unchecked);
        QCOMPARE(m_model->ytDLP()->path, path(u"elsewhere/yt-dlp"_s));
        QCOMPARE(detectedLines(m_window->optionsWindow()), u"aboutDetected-yt-dlp Detectado: 2023.03.04"_s);
        QVERIFY(!shown(u"missingToolWarning"_s));
        m_desktop->executableAnswer.reset();
        m_model->chooseExecutable(ToolKind::ffmpeg);
        QCOMPARE(m_settings->ffmpegPath(), QString());
        QVERIFY(m_desktop->executableRequests ==
                (QList<FakeDesktopServices::ExecutableRequest>{{u"Seleccionar yt-dlp"_s, u"Usar ejecutable"_s},
                                                               {u"Seleccionar ffmpeg"_s, u"Usar ejecutable"_s}}));

        // The warning that explains the failure decides its kind; the card shows yt-dlp's error
        // line alone (the warning and the request to report under "Detalles") and the action.
        TestSupport::writeFile(
            path(u"analysis-error"_s),
            "WARNING: [youtube] No supported JavaScript runtime could be found.\nERROR: [youtube] abc: "
            "Requested format is not available; please report this issue on  https://github.com/"
            "yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you are "
            "on the latest version using  yt-dlp -U\n");
        CHECKED(click(u"analyzeButton"_s));
        QTRY_COMPARE(textOf(u"errorMessageLabel"_s), u"ERROR: [youtube] abc: Requested format is not available"_s);
        QCOMPARE(textOf(u"errorActionButton"_s), u"Instalar Deno…"_s);
        QVERIFY(!shown(u"errorDetailsLabel"_s));
        CHECKED(click(u"errorDetailsButton"_s));
        QVERIFY(textOf(u"errorDetailsLabel"_s).startsWith(u"WARNING: [youtube] No supported JavaScript runtime"_s));
        screenshot(u"contentview-failed-action"_s);
        CHECKED(click(u"errorActionButton"_s));
        QCOMPARE(m_window->optionsWindow()->tabs()->currentIndex(),
                 OptionsWindow::tabIndex(AppModel::OptionsTab::tools));
        // "Reintentar" analyzes again.
        TestSupport::writeFile(path(u"analysis-error"_s), "ERROR: Unsupported URL\n");
        CHECKED(click(u"errorRetryButton"_s));
        QTRY_COMPARE(textOf(u"errorMessageLabel"_s), u"ERROR: Unsupported URL"_s);
        QVERIFY(!shown(u"errorActionButton"_s) && !shown(u"errorDetailsButton"_s));
        // What it means above, in the normal text color; yt-dlp's own words below in grey.
        QCOMPARE(textOf(u"errorExplanationLabel"_s), u"yt-dlp no reconoce contenido descargable en esta dirección."_s);
        QVERIFY(find(u"errorExplanationLabel"_s)->palette().color(QPalette::Text) !=
                find(u"errorMessageLabel"_s)->palette().color(QPalette::Text));
        CHECKED(verifyNothingClipped());
        screenshot(u"contentview-failed-explained"_s);
        QCOMPARE(m_model->phase(), Phase::failed);
        QCOMPARE(m_model->mediaInfo(), std::nullopt);
        // Its queue item has no analysis to start from: the address is analyzed when it runs,
        // and this time the site answers.
        release(u"analysis-error"_s);
        QStringList placed;
        for (const QString &name : {resultName, QString(resultName).replace(u"].mp4"_s, u"] 2.mp4"_s)}) {
            m_model->startDownload();
            QTRY_COMPARE(m_model->phase(), Phase::completed);
            placed.append(destination() + u'/' + name);
            QCOMPARE(m_model->completedFile(), placed.last());
        }
        QCOMPARE(readFile(path(u"format.txt"_s)), QByteArray("bv*+ba/b"));
        QCOMPARE(m_desktop->revealedFiles, placed);
        QCOMPARE(m_model->progress().phaseText, u"Completado"_s);
    }

    // A page with video but no H.264: the "MP4 compatible" tile says it will be converted.
    void conversionHintWithoutH264() {
        CHECKED(startWithTools());
        QByteArray document = standardDocument(u"http://127.0.0.1:%1/thumb.jpg"_s.arg(closedPort()));
        document.replace("avc1.640028", "vp09.00.40.08").replace("avc1.42001E", "av01.0.05M.08");
        TestSupport::writeFile(path(u"media.json"_s), document);
        CHECKED(analyze());
        const QString hint = u"Este sitio no ofrece H.264: el video se convertirá al descargarlo (puede tardar)."_s;
        auto *tile = find(u"choiceTile-compatible-mp4"_s);
        QCOMPARE(textOf(u"choiceNoteLabel"_s, tile), hint);
        QVERIFY(!find(u"choiceNoteLabel"_s, find(u"choiceTile-recommended"_s))->isVisibleTo(m_window.get()));
        CHECKED(verifyNothingClipped());
        screenshot(u"contentview-conversion-hint"_s, u"choiceCard"_s);
        // An address with H.264 takes the hint away.
        TestSupport::writeFile(path(u"media.json"_s), standardDocument(QString()));
        CHECKED(analyze());
        QVERIFY(!find(u"choiceNoteLabel"_s, tile)->isVisibleTo(m_window.get()));
    }

    // "Subtítulos": the page's languages, the preferred one chosen; nothing for audio alone; a
    // page with automatic captions alone offers them on purpose.
    void subtitlesRow() {
        CHECKED(startWithTools());
        m_settings->setPreferredSubtitles(u"fr, en"_s);
        QByteArray document = standardDocument(u"http://127.0.0.1:%1/thumb.jpg"_s.arg(closedPort()));
        document.replace("\"formats\": [", R"("subtitles": {"es": [{"ext": "vtt", "name": "Español"}],
                                                 "en": [{"ext": "vtt"}]}, "formats": [)");
        TestSupport::writeFile(path(u"media.json"_s), document);
        CHECKED(analyze());
        auto *picker = find<QComboBox>(u"subtitlesPicker"_s);
        const auto items = [picker]() -> QString {
            QStringList texts;
            for (int i = 0; i < picker->count(); ++i)
                texts.append(picker->itemText(i));
            return texts.join(u", "_s) + u" → "_s + picker->currentText();
        };
        QCOMPARE(items(), u"Ninguno, en, Español (es) → en"_s);
        QVERIFY(!find(u"automaticCaptionsCheckBox"_s)->isVisibleTo(m_window.get()));
        CHECKED(verifyNothingClipped());
        screenshot(u"contentview-subtitles"_s, u"subtitlesView"_s);
        picker->setCurrentIndex(2);
        Q_EMIT picker->activated(2);
        QCOMPARE(m_model->fileContents().subtitles, QStringList{u"es"_s});
        CHECKED(click(u"choiceTile-audio-only"_s));
        QVERIFY(!picker->isEnabled());
        QCOMPARE(textOf(u"subtitlesNote"_s), u"Solo audio no lleva subtítulos."_s);
        QVERIFY(m_model->fileContents().subtitles.isEmpty());

        document.replace("\"subtitles\"", "\"automatic_captions\"");
        TestSupport::writeFile(path(u"media.json"_s), document);
        CHECKED(analyze());
        QCOMPARE(items(), u"Ninguno → Ninguno"_s); // the preference never picks automatic captions
        QVERIFY(!picker->isEnabled());
        CHECKED(click(u"automaticCaptionsCheckBox"_s));
        QCOMPARE(items(), u"Ninguno, en, Español (es) → Ninguno"_s);
        QVERIFY(picker->isEnabled());
        Q_EMIT picker->activated(1);
        QCOMPARE(m_model->fileContents().automaticCaptions, QStringList{u"en"_s});
        // Without subtitles at all there is no row.
        TestSupport::writeFile(path(u"media.json"_s), standardDocument(QString()));
        CHECKED(analyze());
        QVERIFY(!find(u"subtitlesView"_s)->isVisibleTo(m_window.get()));
        QVERIFY(m_model->selectedSubtitles().isEmpty());
    }

    // Refused links leave a running download its card, its controls and the closing question.
    void refusedLinksAndClosingDuringADownload() {
        CHECKED(startWithTools());
        QCOMPARE(m_settings->ytDLPPath(), path(u"bin/yt-dlp"_s)); // the search stores its find
        // A link from outside, the scheme in any case, the first address: analyzed, not downloaded.
        m_model->handleIncomingURL(
            QUrl(u"TDL://ANALYZE?url=https%3A%2F%2Fvideo.example%2Fwatch%3Fv%3Dabc&url=https://other.invalid/"_s));
        QCOMPARE(m_model->urlInput(), pageAddress);
        QCOMPARE(m_desktop->activations, 1);
        QTRY_COMPARE(m_model->phase(), Phase::ready);
        // With no download running a refusal fails; the media can still be downloaded.
        m_model->handleIncomingURL(QUrl(u"tdl://analyze"_s));
        QCOMPARE(m_model->phase(), Phase::failed);
        QCOMPARE(textOf(u"errorMessageLabel"_s), rejectedLink);
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(downloadRuns(), 1);
        QCOMPARE(shownViews(), u"downloadingCard"_s);

        IncomingLinks::instance().post(QUrl(u"tdl://analyze?url=ftp://video.example/x"_s));
        QTRY_VERIFY(shown(u"errorCard"_s));
        QCOMPARE(textOf(u"errorMessageLabel"_s), rejectedLink);
        CHECKED(
            checkState(u"downloadingCard errorCard"_s, u"analyze cancel"_s, u"contentview-downloading-refused-link"_s));
        for (const QString &link :
             QStringList{u"tdl://analyze?url="_s, u"tdl://other?url=https://example.invalid/"_s,
                         u"https://analyze?url=https://example.invalid/"_s,
                         u"tdl://analyze?url=https://example.invalid/"_s + QString(40'000, u'a')}) {
            m_model->handleIncomingURL(QUrl(link));
            QCOMPARE(m_model->phase(), Phase::downloading);
        }
        // A second download asked for meanwhile changes nothing, not even the error.
        QSignalSpy errorChanges(m_model.get(), &AppModel::errorMessageChanged);
        m_model->startDownload();
        QCOMPARE(m_model->phase(), Phase::downloading);
        QVERIFY(m_model->mediaInfo());
        QCOMPARE(errorChanges.count(), 0);

        // Closing offers the background first; "Cancelar" changes nothing.
        QVERIFY(!m_window->close());
        QPointer<QMessageBox> question = m_window->quitQuestion();
        QTRY_VERIFY(question && question->isVisible());
        QCOMPARE(question->text(), u"¿Seguir descargando en segundo plano?"_s);
        // Room for the whole title beside the title bar's buttons.
        QFont titleFont = question->font();
        titleFont.setBold(true);
        QVERIFY(question->width() >=
                QFontMetrics(titleFont).horizontalAdvance(question->windowTitle()) + MainWindow::titleBarAllowance);
        QCOMPARE(question->defaultButton(), question->findChild<QPushButton *>(u"backgroundButton"_s));
        question->findChild<QPushButton *>(u"keepDownloadingButton"_s)->click();
        QTRY_VERIFY(!m_window->quitQuestion());
        QVERIFY(m_window->isVisible());

        // The question goes away when the download ends by itself while it is shown.
        QVERIFY(!m_window->close());
        QTRY_VERIFY(m_window->quitQuestion());
        release(u"hold-download"_s);
        QTRY_COMPARE(m_model->phase(), Phase::completed);
        QTRY_VERIFY(!m_window->quitQuestion());
        QVERIFY(m_window->isVisible());
        QCOMPARE(downloadRuns(), 1);

        // "Salir" pauses the download, kept to go on at the next start, then closes.
        touch(u"hold-download"_s);
        m_model->startDownload();
        QTRY_COMPARE(downloadRuns(), 2);
        QVERIFY(!m_window->close());
        QTRY_VERIFY(m_window->quitQuestion());
        QVERIFY(m_window->quitQuestion()->informativeText().contains(u"se pausará"_s));
        m_window->quitQuestion()->findChild<QPushButton *>(u"quitButton"_s)->click();
        QTRY_VERIFY(!m_window->isVisible());
        const QueueItem paused = m_model->queue().store().items().constLast();
        QVERIFY(paused.state == QueueState::paused && paused.resumeAtStart);
        // Without a download nothing is asked.
        m_window->show();
        QVERIFY(m_window->close());
        QVERIFY(!m_window->quitQuestion());
    }

    // The history: newest first, searched as one types (accented capitals too), an entry
    // revealed, downloaded again (queued, and recorded anew once done), removed, and the whole
    // history cleared after the question.
    void historyWindow() {
        CHECKED(startWithTools());
        QueueStore &store = m_model->queue().store();
        const QString video = TestSupport::writeFile(path(u"Descargas/Vídeo de prueba.mp4"_s), "data");
        const auto at = [](int day) { return QDateTime(QDate(2026, 1, day), QTime(10, 30), Qt::UTC); };
        store.recordHistory({0, pageAddress, u"Vídeo de prueba"_s, u"Example"_s, u"abc"_s, video, 2'500'000, at(2)});
        store.recordHistory({0,
                             u"https://other.example/concierto"_s,
                             u"Concierto en directo"_s,
                             {},
                             {},
                             path(u"Descargas/Concierto.mp4"_s),
                             0,
                             at(3)});
        store.recordHistory({0, u"https://x.example/3"_s, {}, {}, {}, path(u"Descargas/tercero.webm"_s), 1'000, at(1)});
        action("historyAction")->trigger();
        HistoryView *view = m_window->historyView();
        QVERIFY(view && QTest::qWaitForWindowExposed(view));
        QCOMPARE(view->windowTitle(), u"Historial"_s);
        HistoryListModel *list = view->listModel();
        auto *tree = find<QTreeView>(u"historyList"_s, view);
        const auto titles = [list] {
            QStringList result;
            for (int row = 0; row < list->rowCount(); ++row)
                result.append(list->index(row, HistoryListModel::titleColumn).data().toString());
            return result;
        };
        QCOMPARE(titles(), QStringList({u"Concierto en directo"_s, u"Vídeo de prueba"_s, u"tercero.webm"_s}));
        CHECKED(verifyNothingClipped(view));
        QVERIFY(TestSupport::saveScreenshot(view, u"history"_s));

        auto *search = find<QLineEdit>(u"historySearchField"_s, view);
        QTest::keyClicks(search, u"VÍDEO"_s);
        QCOMPARE(titles(), QStringList({u"Vídeo de prueba"_s}));
        search->setText(u"nada"_s);
        QCOMPARE(textOf(u"historyEmptyLabel"_s, view), u"Ninguna descarga del historial coincide con «nada»."_s);
        QVERIFY(!tree->isVisible());
        search->clear();

        const auto select = [&](int row) { tree->setCurrentIndex(list->index(row, 0)); };
        const auto press = [&](const QString &name) {
            auto *button = find<QPushButton>(name, view);
            QVERIFY2(button->isEnabled(), qPrintable(name));
            QTest::mouseClick(button, Qt::LeftButton);
        };
        QVERIFY(!find<QPushButton>(u"historyRevealButton"_s, view)->isEnabled());
        select(1);
        CHECKED(press(u"historyRevealButton"_s));
        QCOMPARE(m_desktop->revealedFiles, QStringList({video}));
        // A file moved away since is said so, not shown.
        select(0);
        CHECKED(press(u"historyRevealButton"_s));
        QCOMPARE(m_desktop->revealedFiles.size(), 1);
        QCOMPARE(textOf(u"historyStatusLabel"_s, view),
                 u"El archivo ya no está en %1."_s.arg(path(u"Descargas/Concierto.mp4"_s)));
        CHECKED(press(u"historyRemoveButton"_s));
        QCOMPARE(titles(), QStringList({u"Vídeo de prueba"_s, u"tercero.webm"_s}));
        QCOMPARE(store.history().size(), 2);

        // Again: queued into the current folder the recommended way, and once done recorded again.
        QDir().mkpath(path(u"Otra"_s));
        m_settings->setDownloadDirectory(path(u"Otra"_s));
        select(0);
        CHECKED(press(u"historyAgainButton"_s));
        const QList<QueueItem> items = store.items();
        QCOMPARE(items.size(), 1);
        QCOMPARE((QStringList{items.first().url, items.first().destination, items.first().choiceID}),
                 (QStringList{pageAddress, path(u"Otra"_s), u"recommended"_s}));
        QTRY_COMPARE(titles().size(), 3);
        QCOMPARE(store.item(items.first().id)->state, QueueState::completed);
        QCOMPARE(list->entry(0).path, path(u"Otra/"_s) + resultName);

        // "Borrar historial" asks first; only its confirmation clears.
        CHECKED(press(u"historyClearButton"_s));
        QPointer<QMessageBox> question = view->clearQuestion();
        QTRY_VERIFY(question && question->isVisible());
        QCOMPARE(store.history().size(), 3);
        question->findChild<QPushButton *>(u"confirmClearHistoryButton"_s)->click();
        QVERIFY(store.history().isEmpty());
        QCOMPARE(textOf(u"historyEmptyLabel"_s, view), u"Aún no hay descargas completadas."_s);
        QVERIFY(!find<QPushButton>(u"historyClearButton"_s, view)->isEnabled());
        QVERIFY(QFileInfo::exists(video)); // the files stay
    }

    // Closing with items in the queue offers the background: the window hides and the queue
    // goes on; a later start or a link shows it again; quitting pauses the running item, to go
    // on at the next start, and says so instead of cancelling.
    void backgroundAndQuittingWithAQueue() {
        CHECKED(startWithTools());
        m_settings->setConcurrentDownloads(1);
        touch(u"hold-download"_s);
        DownloadQueue &queue = m_model->queue();
        QueueItem item;
        item.destination = destination();
        item.url = pageAddress;
        const qint64 running = queue.enqueue(item);
        item.url = u"https://video.example/watch?v=def"_s;
        const qint64 waiting = queue.enqueue(item);
        QTRY_COMPARE(downloadRuns(), 1);

        const QString noTray = u"La cola puede seguir descargando con la ventana cerrada: Torvel Downloader sigue en "
                               u"marcha sin ventana. Para volver a ella, ábrelo de nuevo. Hay 2 descargas en la "
                               u"cola. Si sales, se pausarán y seguirán cuando vuelvas a abrir Torvel Downloader."_s;
        QVERIFY(!BackgroundTray::isAvailable()); // offscreen
        QVERIFY(!m_window->close());
        QPointer<QMessageBox> question = m_window->quitQuestion();
        QTRY_VERIFY(question && question->isVisible());
        QCOMPARE((QStringList{question->objectName(), question->text(), question->informativeText()}),
                 (QStringList{u"backgroundQuestion"_s, u"¿Seguir descargando en segundo plano?"_s, noTray}));
        QVERIFY(TestSupport::saveScreenshot(question, u"background-question"_s));
        question->findChild<QPushButton *>(u"keepDownloadingButton"_s)->click();
        QTRY_VERIFY(!m_window->quitQuestion());
        QVERIFY(m_window->isVisible());

        const auto toBackground = [&] {
            QVERIFY(!m_window->close());
            QTRY_VERIFY(m_window->quitQuestion());
            QCOMPARE(m_window->quitQuestion()->defaultButton()->objectName(), u"backgroundButton"_s);
            m_window->quitQuestion()->defaultButton()->click();
            QTRY_VERIFY(!m_window->isVisible());
            QVERIFY(m_window->isInBackground());
        };
        CHECKED(toBackground());
        QTest::qWait(200);
        QCOMPARE(queue.runner().runningItems(), QList<qint64>{running});
        QCOMPARE(m_window->backgroundTray()->toolTip(), u"Torvel Downloader\n1 descargando (0 %) · 1 en espera"_s);
        // A later start shows the window; so does a link from outside, even one refused.
        LinuxDesktopServices().activateApplication();
        QTRY_VERIFY(m_window->isVisible());
        QVERIFY(!m_window->isInBackground());
        CHECKED(toBackground());
        IncomingLinks::instance().post(QUrl(u"tdl://analyze"_s));
        QTRY_VERIFY(m_window->isVisible());
        CHECKED(toBackground());

        // The tray's "Salir" shows the window to ask; quitting pauses, never cancels.
        QAction *trayQuit = m_window->backgroundTray()->menu()->findChild<QAction *>(u"trayQuitAction"_s);
        trayQuit->trigger();
        QTRY_VERIFY(m_window->isVisible() && m_window->quitQuestion());
        question = m_window->quitQuestion();
        QCOMPARE(question->objectName(), u"quitWhileDownloadingQuestion"_s);
        QCOMPARE(question->informativeText(), u"Hay 2 descargas en la cola. Si sales, se pausarán y seguirán cuando "
                                              u"vuelvas a abrir Torvel Downloader."_s);
        question->findChild<QPushButton *>(u"quitButton"_s)->click();
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(queue.runner().runningCount(), 0);
        const std::optional<QueueItem> paused = queue.store().item(running);
        QCOMPARE(paused->state, QueueState::paused);
        QVERIFY(paused->resumeAtStart);
        QCOMPARE(queue.store().item(waiting)->state, QueueState::waiting);
    }

    // A result always belongs to what the user asked for last: a reset or "Cancelar" stops a
    // running analysis at once, another address takes the media away, and a download fetches
    // the address that was analyzed.
    void resultsBelongToTheLatestRequest() {
        CHECKED(startWithTools());
        // At the minimum size the download view keeps the whole height; the queue has its tests.
        m_window->findChild<QAction *>(u"queueAction"_s)->setChecked(false);
        const auto analysisProcess = [&] { return qint32(readFile(path(u"analysis.pid"_s)).trimmed().toLongLong()); };
        const QString other = u"https://other.example/v"_s;
        touch(u"hold-analysis"_s);
        m_model->setUrlInput(pageAddress);
        CHECKED(click(u"analyzeButton"_s));
        QTRY_VERIFY(QFileInfo::exists(path(u"analysis.pid"_s)));
        CHECKED(checkState(u"workingCard newDownloadButton"_s, u"cancel"_s));
        // "Nueva descarga" stops it; the field is empty and has the focus; another analysis
        // starts at once.
        qint32 abandoned = analysisProcess();
        action("newDownloadAction")->trigger();
        QCOMPARE(m_model->phase(), Phase::idle);
        QTRY_VERIFY(find(u"urlField"_s)->hasFocus());
        m_model->setUrlInput(other);
        CHECKED(click(u"analyzeButton"_s));
        QCOMPARE(m_model->phase(), Phase::analyzing);
        QCOMPARE(m_model->errorMessage(), QString());
        QTRY_VERIFY(!ProcessTree::isRunning(abandoned));
        // "Cancelar" stops this one: idle, the address kept, nothing to report.
        QTRY_COMPARE(logLines(path(u"analyses.log"_s)).size(), 2);
        abandoned = analysisProcess();
        action("cancelAction")->trigger();
        QCOMPARE(m_model->phase(), Phase::idle);
        QCOMPARE(m_model->urlInput(), other);
        QTRY_VERIFY(!ProcessTree::isRunning(abandoned));
        release(u"hold-analysis"_s);
        QTest::qWait(300);
        CHECKED(checkState(u"idleView"_s, u"analyze"_s));
        QCOMPARE(m_model->errorMessage(), QString());

        // The field keeps the address as written; yt-dlp gets it encoded.
        const QString typed = u"https://bücher.de/canción?q=ñ"_s;
        CHECKED(analyze(u"  "_s + typed + u" "_s));
        QCOMPARE(m_model->urlInput(), typed);
        QVERIFY(logLines(path(u"analyses.log"_s))
                    .constLast()
                    .endsWith(u" -- https://xn--bcher-kva.de/canci%C3%B3n?q=%C3%B1"_s));
        // Another address takes the media and choices away; the analyzed one back needs a new
        // analysis.
        QTest::keyClicks(find(u"urlField"_s), u"x"_s);
        QCOMPARE(m_model->urlInput(), typed + u"x"_s);
        CHECKED(checkState(u"idleView"_s, u"analyze"_s));
        m_model->setUrlInput(typed);
        QCOMPARE(m_model->phase(), Phase::idle);

        // "Descargar" fetches no page: yt-dlp downloads from the analysis's document, kept with
        // the queue's item that the card follows.
        CHECKED(analyze(pageAddress));
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(downloadRuns(), 1);
        const QString document = m_model->queue().store().items().constLast().document;
        QVERIFY(QFileInfo(document).isFile());
        // "Registro" shows the real command while it runs.
        QVERIFY(!shown(u"downloadLogView"_s));
        CHECKED(click(u"downloadLogButton"_s));
        QTRY_VERIFY(
            find<QPlainTextEdit>(u"downloadLogView"_s)->toPlainText().contains(u" --load-info-json "_s + document));
        QVERIFY(shown(u"downloadLogView"_s));
        CHECKED(screenshot(u"downloadingcard-log"_s));
        // A link that arrives during the download is analyzed at once; the download goes on in
        // the queue, to its end and into the history.
        const auto analyses = [&] { return logLines(path(u"analyses.log"_s)); };
        const qsizetype analyzed = analyses().size();
        m_model->handleIncomingURL(QUrl(u"tdl://analyze?url="_s + QString::fromLatin1(QUrl::toPercentEncoding(other))));
        QTRY_COMPARE(m_model->phase(), Phase::ready);
        QCOMPARE(m_model->urlInput(), other);
        QCOMPARE(analyses().size(), analyzed + 1);
        QVERIFY(analyses().constLast().endsWith(u" -- "_s + other));
        release(u"hold-download"_s);
        QTRY_COMPARE(m_model->queue().store().items().constLast().state, QueueState::completed);
        QCOMPARE(readFile(path(u"address.txt"_s)), document.toUtf8());
        QCOMPARE(m_model->queue().store().history().size(), 1);
        QCOMPARE(m_model->phase(), Phase::ready);

        // "Descargar" of an address downloaded before downloads it, saying so; meanwhile another
        // analysis runs beside it.
        m_settings->setConcurrentDownloads(1);
        const QString before = u"Ya descargado el %1."_s.arg(QDate::currentDate().toString(u"d/M/yyyy"_s));
        CHECKED(analyze(pageAddress));
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(downloadRuns(), 2);
        QCOMPARE(textOf(u"addressNoteLabel"_s), before);
        CHECKED(analyze(pageAddress));
        QCOMPARE(analyses().size(), analyzed + 3);
        // "Añadir a la cola" names the earlier download and queues only when asked again; the
        // item waits for the running one (one at a time), and the field is free for the next.
        QVERIFY(!shown(u"addAnywayButton"_s));
        CHECKED(click(u"addToQueueButton"_s));
        QCOMPARE(textOf(u"downloadNoticeLabel"_s), before);
        CHECKED(verifyNothingClipped());
        CHECKED(screenshot(u"contentview-ready-already-downloaded"_s, u"destinationCard"_s));
        CHECKED(click(u"addAnywayButton"_s));
        QCOMPARE(m_model->phase(), Phase::idle);
        QCOMPARE(find<URLTextField>(u"urlField"_s)->toPlainText(), QString());
        QCOMPARE(textOf(u"addressNoteLabel"_s), u"Añadido a la cola: "_s + mediaTitle);
        QList<QueueItem> items = m_model->queue().store().items();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.constLast().state, QueueState::waiting);
        QVERIFY(QFileInfo(items.constLast().document).isFile());
        release(u"hold-download"_s);
        QTRY_COMPARE(m_model->queue().store().counts().value(QueueState::completed), 3);
        QCOMPARE(analyses().size(), analyzed + 3); // each item downloaded from its kept document
        QCOMPARE(downloadRuns(), 3);

        // Several addresses at once, on lines or separated by spaces, are all queued the chosen
        // standard way; one downloaded before is left out and counted. A dropped text file too.
        touch(u"hold-download"_s);
        m_model->setUrlInput(pageAddress + u"\nhttps://uno.example/v https://dos.example/v"_s);
        QCOMPARE(textOf(u"addressNoteLabel"_s), u"3 direcciones: se añadirán todas a la cola."_s);
        QCOMPARE(textOf(u"queueAddressesButton"_s), u"Añadir 3 direcciones a la cola"_s);
        QTRY_COMPARE(find<URLTextField>(u"urlField"_s)->visibleLineCount(), 2);
        CHECKED(screenshot(u"contentview-several-addresses"_s));
        CHECKED(verifyNothingClipped());
        CHECKED(click(u"queueAddressesButton"_s));
        QCOMPARE(textOf(u"addressNoteLabel"_s), u"Se añadieron 2 direcciones a la cola. Se omitió 1 ya descargada."_s);
        QCOMPARE(m_model->urlInput(), QString());
        TestSupport::writeFile(path(u"direcciones.txt"_s), "https://tres.example/v\nhttps://uno.example/v\n");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path(u"direcciones.txt"_s))});
        auto *field = find<URLTextField>(u"urlField"_s);
        // As a drag ends on it: the drop goes where the drag entered.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field->viewport(), &drop);
        // The one queued a moment ago is queued again: only the history counts.
        QCOMPARE(textOf(u"addressNoteLabel"_s), u"Se añadieron 2 direcciones a la cola."_s);
        QStringList queued;
        for (const QueueItem &item : m_model->queue().store().items().mid(3))
            queued.append(item.url + u' ' + item.choiceID);
        QCOMPARE(queued,
                 QStringList({u"https://uno.example/v recommended"_s, u"https://dos.example/v recommended"_s,
                              u"https://tres.example/v recommended"_s, u"https://uno.example/v recommended"_s}));
    }

    // "Descargar" with Debian's yt-dlp against a page on 127.0.0.1: the card follows the queue's
    // item to its end, which is completed and in the history, and the page was fetched once, by
    // the analysis: the download starts from the document kept with the item.
    void realDownloadThroughTheQueue() {
        if (!MediaFixtures::toolsAvailable())
            QSKIP("Debian's yt-dlp and ffmpeg are not installed");
        QVERIFY(MediaFixtures::makeWebM(path(u"clip.webm"_s), 4));
        QFile::remove(path(u"bin/yt-dlp"_s));
        QVERIFY(QFile::link(u"/usr/bin/yt-dlp"_s, path(u"bin/yt-dlp"_s)));
        ScriptedHttpServer site;
        int pageFetches = 0;
        site.route(u"/page"_s, [&pageFetches](const ScriptedHttpServer::Request &) {
            ++pageFetches;
            return ScriptedHttpServer::Response::ok(
                "<html><head><title>Clip</title></head><body><video src=\"/clip.webm\"></video></body></html>",
                "text/html");
        });
        const QByteArray clip = readFile(path(u"clip.webm"_s));
        ScriptedHttpServer::Response served = ScriptedHttpServer::Response::throttled(clip, int(clip.size() / 8 + 1));
        served.headers = {{"Content-Type", "video/webm"}};
        site.route(u"/clip.webm"_s, served);
        CHECKED(startWithTools());
        m_settings->setRevealWhenFinished(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_model->phase() == Phase::idle, 1000);
        m_model->setUrlInput(site.url(u"/page"_s).toString());
        CHECKED(click(u"analyzeButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->phase(), Phase::ready, 30'000);
        CHECKED(click(u"downloadButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->progress().fraction > 0 && m_model->progress().fraction < 1, 30'000);
        QCOMPARE(shownViews(), u"downloadingCard"_s);
        QCOMPARE(textOf(u"progressTitleLabel"_s), m_model->mediaInfo()->title);
        CHECKED(screenshot(u"contentview-downloading-queue-item"_s));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->phase(), Phase::completed, 60'000);
        const QList<QueueItem> items = m_model->queue().store().items();
        QCOMPARE(items.size(), 1);
        QVERIFY2(items.first().state == QueueState::completed, qPrintable(items.first().error));
        QCOMPARE(items.first().path, m_model->completedFile().value_or(QString()));
        QVERIFY(QFileInfo(items.first().path).size() > 0);
        QCOMPARE(m_model->queue().store().history().size(), 1);
        QCOMPARE(pageFetches, 1);
        QVERIFY(shown(u"completedCard"_s));
    }

    void badInputStaysUsable() {
        TestSupport::writeFile(path(u"media.json"_s),
                               largeDocument(u"http://127.0.0.1:%1/thumb.webp"_s.arg(closedPort())));
        CHECKED(startWithTools());
        CHECKED(analyze());
        auto *title = find<WrappingLabel>(u"mediaTitleLabel"_s);
        QCOMPARE(title->text().size(), 300);
        QVERIFY(title->lineCount(title->width()) >= 2);
        QCOMPARE(textOf(u"mediaFormatCountLabel"_s), u"150 formatos"_s);
        CHECKED(verifyNothingClipped());
        CHECKED(screenshot(u"contentview-long-title"_s));

        AdvancedFormatsView *advanced = openAdvancedFormats();
        QApplication::processEvents();
        QCOMPARE(advanced->cards().size(), 150);
        // Columns at least 250 wide, as many as fit.
        for (ExactFormatCard *card : advanced->cards())
            QVERIFY(card->width() >= AdvancedFormatsView::minimumColumnWidth);
        QCOMPARE(advanced->cards().at(0)->y(), advanced->cards().at(1)->y());
        QCOMPARE(textOf(u"formatResolutionLabel"_s, find(u"exactFormatCard-f9"_s)), u"Resolución no informada"_s);
        CHECKED(click(u"exactFormatCard-f149"_s));
        CHECKED(verifyNothingClipped());
        CHECKED(screenshot(u"contentview-many-formats"_s, u"audioPairingView"_s));

        // One file whose streams yt-dlp does not know: one format, and no section over nothing.
        TestSupport::writeFile(path(u"media.json"_s),
                               R"({"id": "d", "title": "Directo", "formats": [{"format_id": "0", "ext": "mp4"}]})");
        CHECKED(analyze(u"https://video.example/directo.mp4"_s));
        QCOMPARE(textOf(u"mediaFormatCountLabel"_s), u"1 formato"_s);
        QVERIFY(!shown(u"advancedFormatsView"_s));
    }

    void thumbnailLoadsInTheBackground() {
        QTemporaryDir served;
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        QVERIFY(picture.save(served.filePath(u"thumb.png"_s)));
        TestSupport::writeFile(served.filePath(u"broken.jpg"_s), "not a picture");
        ScriptedHttpServer server;
        server.serveFolder(served.path());

        ThumbnailView view;
        view.show();
        // Another address while one loads: the first is dropped, the second shows.
        view.setUrlString(u"http://127.0.0.1:%1/slow.jpg"_s.arg(closedPort()));
        QCOMPARE(view.state(), ThumbnailView::State::loading);
        view.setUrlString(server.url(u"/thumb.png"_s).toString());
        QTRY_COMPARE(view.state(), ThumbnailView::State::loaded);
        QCOMPARE(view.image().pixelColor(10, 10), QColor(200, 40, 40));
        // Broken, missing and oversized answers (announced or not) end on the placeholder.
        auto announced = ScriptedHttpServer::Response::ok(QByteArray(1000, 'x'), "image/jpeg");
        announced.declaredLength = ThumbnailView::maximumBytes + 2'000'000;
        server.route(u"/announced.jpg"_s, announced);
        auto streamed = ScriptedHttpServer::Response::ok(QByteArray(ThumbnailView::maximumBytes + 2'000'000, 'x'));
        streamed.endless = true;
        server.route(u"/streamed.jpg"_s, streamed);
        for (const QString &address :
             {server.url(u"/broken.jpg"_s).toString(), server.url(u"/missing.jpg"_s).toString(),
              server.url(u"/announced.jpg"_s).toString(), server.url(u"/streamed.jpg"_s).toString()}) {
            view.setUrlString(address);
            QCOMPARE(view.state(), ThumbnailView::State::loading);
            QTRY_COMPARE(view.state(), ThumbnailView::State::placeholder);
        }
        for (const std::optional<QString> &unusable :
             {std::optional<QString>(), std::optional<QString>(u"no es una dirección"_s),
              std::optional<QString>(u"file:///etc/hostname"_s)}) {
            view.setUrlString(unusable);
            QCOMPARE(view.state(), ThumbnailView::State::placeholder);
        }
    }

    // The first start's own link, and one that a second start forwards while the first is still
    // searching for its tools, are analyzed once the search has ended; nothing is downloaded.
    // A list: its entries to choose in a view that scrolls on its own, the three standard ways,
    // then its videos one after another into a folder of its own, and the summary.
    void playlistFromAnalysisToSummary() {
        TestSupport::writeFile(path(u"media.json"_s), playlistDocument(5000));
        CHECKED(startWithTools());
        CHECKED(analyze(u"https://video.example/playlist?list=PL"_s));
        QVERIFY(!m_model->mediaInfo());
        QVERIFY(shown(u"playlistCard"_s) && shown(u"playlistChoiceCard"_s));
        QVERIFY(!shown(u"advancedFormatsView"_s));
        auto *view = find<QListView>(u"playlistEntriesView"_s);
        QCOMPARE(view->model()->rowCount(), 5000);
        QCOMPARE(view->height(), PlaylistCard::entriesHeight);
        QCOMPARE(
            texts({u"playlistTitleLabel"_s, u"playlistCountLabel"_s, u"playlistUploaderLabel"_s, u"downloadButton"_s}),
            QStringList({u"Lista: prueba/5000"_s, u"5000 videos"_s, u"Canal Torvel"_s, u"Descargar 4999 videos"_s}));
        const QModelIndex second = view->model()->index(1, 0);
        QCOMPARE(second.data().toString(), u"2. Sin dirección · no se puede descargar"_s);
        QVERIFY(!(view->model()->flags(second) & Qt::ItemIsEnabled));
        CHECKED(checkState(u"destinationCard newDownloadButton"_s, u"analyze"_s, u"contentview-playlist-ready"_s));
        CHECKED(screenshot(u"playlist-ready"_s, u"playlistCard"_s));

        // Choosing: none, all, one box; only the standard ways.
        CHECKED(click(u"selectNoEntriesButton"_s));
        QVERIFY(!m_model->isPlaylistEntryChecked(0));
        m_model->setPlaylistEntryChecked(5000, true); // one past the end: ignored
        QCOMPARE(textOf(u"downloadButton"_s), u"Descargar 0 videos"_s);
        QVERIFY(!find(u"downloadButton"_s)->isEnabled());
        CHECKED(click(u"selectAllEntriesButton"_s));
        QCOMPARE(m_model->checkedPlaylistEntryCount(), 4999);
        const QRect firstBox = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(firstBox.left() + 10, firstBox.center().y()));
        QCOMPARE(m_model->checkedPlaylistEntryCount(), 4998);
        QVERIFY(!m_model->isPlaylistEntryChecked(0));
        CHECKED(click(u"selectNoEntriesButton"_s));
        for (const int row : {0, 2, 3})
            view->model()->setData(view->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(textOf(u"downloadButton"_s), u"Descargar 3 videos"_s);
        auto *tiles = find(u"playlistChoiceCard"_s);
        QTest::mouseClick(find<QAbstractButton>(u"choiceTile-audio-only"_s, tiles), Qt::LeftButton);
        QCOMPARE(m_model->selectedChoiceID(), u"audio-only"_s);

        // The chosen entries are queued into the list's folder, one after another here; the
        // first waits: the header names its place, the bar is the whole list's. Each entry is
        // analyzed when it runs (the flat list carries no entry's document).
        TestSupport::writeFile(path(u"entry.json"_s),
                               standardDocument(u"http://127.0.0.1:%1/thumb.jpg"_s.arg(closedPort())));
        m_settings->setConcurrentDownloads(1);
        touch(u"hold-download"_s);
        CHECKED(click(u"downloadButton"_s));
        QTRY_COMPARE(m_model->phase(), Phase::downloading);
        QTRY_COMPARE(textOf(u"progressPhaseLabel"_s), u"Video 1 de 3"_s);
        QCOMPARE(textOf(u"progressTitleLabel"_s), u"Video %1 — 1"_s.arg(mediaTitle));
        CHECKED(checkState(u"downloadingCard"_s, u"analyze cancel"_s, u"contentview-playlist-downloading"_s));
        const QString folder = destination() + u"/Lista: prueba⧸5000"_s;
        QStringList queued;
        for (const QueueItem &item : m_model->queue().store().items())
            queued.append(
                u"%1 %2 %3"_s.arg(item.url, item.batch, item.destination == folder ? u"ok"_s : item.destination));
        QCOMPARE(queued, QStringList({u"https://video.example/v/1 Lista: prueba/5000 ok"_s,
                                      u"https://video.example/v/3 Lista: prueba/5000 ok"_s,
                                      u"https://video.example/v/unavailable Lista: prueba/5000 ok"_s}));
        release(u"hold-download"_s);
        QTRY_COMPARE(m_model->phase(), Phase::completed);
        // The entries named by their address each run one yt-dlp that extracts and downloads.
        QCOMPARE(downloadRuns(), 3);
        QCOMPARE(readFile(path(u"format.txt"_s)), QByteArray("ba/b"));

        // Two saved in the list's folder under unique names, one failure with its reason.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({resultName.chopped(4) + u" 2.mp4"_s, resultName}));
        QVERIFY(shown(u"playlistSummaryCard"_s) && shown(u"playlistCard"_s) && !shown(u"playlistChoiceCard"_s));
        QCOMPARE(
            texts({u"playlistSummaryLabel"_s, u"playlistFailuresText"_s}),
            QStringList({u"Se descargaron 2 de 3 videos."_s,
                         u"Video %1 — unavailable: El video ya no está disponible en el sitio."_s.arg(mediaTitle)}));
        QVERIFY(!shown(u"playlistCancelledLabel"_s));
        CHECKED(checkState(u"newDownloadButton"_s, u"analyze"_s, u"contentview-playlist-summary"_s));
        CHECKED(click(u"revealPlaylistFolderButton"_s));
        // Shown once at the end (the setting is on), once for the button: its first video, so
        // that the file manager opens inside the list's folder.
        QCOMPARE(m_desktop->revealedFiles, QStringList(2, folder + u'/' + resultName));
        QCOMPARE(m_desktop->reveals, (QList{DesktopServices::Reveal::automatic, DesktopServices::Reveal::asked}));

        // "Cancelar" during the first video: nothing was saved, so the list is ready again and
        // its new folder is gone.
        touch(u"hold-download"_s);
        m_model->startDownload();
        QTRY_COMPARE(m_model->phase(), Phase::downloading);
        QTRY_COMPARE(downloadRuns(), 4);
        action("cancelAction")->trigger();
        QTRY_COMPARE(m_model->phase(), Phase::ready);
        QVERIFY(m_model->errorMessage().isEmpty() && !m_model->playlistOutcome());
        QVERIFY(shown(u"playlistChoiceCard"_s));
        QCOMPARE(textOf(u"downloadNoticeLabel"_s), u"Descarga cancelada."_s);
        QCOMPARE(QDir(destination()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{u"Lista: prueba⧸5000"_s});
        QCOMPARE(downloadRuns(), 4);
        release(u"hold-download"_s);

        // "Cancelar" during the second video: the first stays, the summary says that the rest was
        // cancelled, and a run that did not end is not shown in a file manager.
        touch(u"hold-run-6"_s);
        m_model->startDownload();
        QTRY_COMPARE(downloadRuns(), 6);
        action("cancelAction")->trigger();
        QTRY_COMPARE(m_model->phase(), Phase::completed);
        QVERIFY(shown(u"playlistCancelledLabel"_s));
        QCOMPARE(textOf(u"playlistSummaryLabel"_s), u"Se descargó 1 de 3 videos."_s);
        QCOMPARE(m_desktop->revealedFiles.size(), 2);
        release(u"hold-run-6"_s);

        // A short list: a box as tall as its rows, with room between its edge and each row.
        TestSupport::writeFile(path(u"media.json"_s), playlistDocument(2));
        CHECKED(analyze(u"https://video.example/playlist?list=PL2"_s));
        const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
        QVERIFY2(rowHeight >= view->fontMetrics().height() + 10, qPrintable(QString::number(rowHeight)));
        QCOMPARE(view->height(), 2 * rowHeight);
        QVERIFY(view->geometry().top() >= 4);
        CHECKED(screenshot(u"playlist-two-entries"_s, u"playlistCard"_s));

        // Another address takes the list away, as it does an item's choices.
        QTest::keyClicks(find(u"urlField"_s), u"x"_s);
        QVERIFY(!m_model->playlist() && !shown(u"playlistCard"_s));
        CHECKED(checkState(u"idleView"_s, u"analyze"_s));
    }

    void linksFromLaterStartsOnlyAnalyze() {
        const QString application = TestSupport::applicationPath();
        if (application.isEmpty())
            QSKIP("TORVEL_APP does not name the built application");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QT_SCALE_FACTOR"})
            environment.remove(QString::fromLatin1(variable));
        QDir().mkpath(path(u"home"_s));
        QDir().mkpath(path(u"run"_s));
        QFile::setPermissions(path(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"HOME"_s, path(u"home"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"run"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"PATH"_s, path(u"bin"_s) + u":/usr/bin:/bin"_s);
        const auto start = [&](QProcess &process, const QString &address) {
            process.setProcessEnvironment(environment);
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(application, address.isEmpty()
                                           ? QStringList()
                                           : QStringList{u"tdl://analyze?url="_s +
                                                         QString::fromLatin1(QUrl::toPercentEncoding(address))});
        };
        const QString analyses = path(u"analyses.log"_s);

        // The first instance listens before it searches; its search takes a second.
        touch(u"slow-version"_s);
        QProcess first;
        start(first, u"https://127.0.0.1:48124/propio"_s);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(u"versions.log"_s)), 20000);
        const QString forwarded = u"http://127.0.0.1:48123/x?a=1&b=2"_s;
        QProcess second;
        start(second, forwarded);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        // The later link replaced the first in the field before the one analysis began.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(analyses).size(), 1, 20000);
        QVERIFY2(logLines(analyses).constFirst().endsWith(u" -- "_s + forwarded),
                 qPrintable(logLines(analyses).constFirst()));

        // A start without a link leaves the running instance alone.
        QProcess third;
        start(third, {});
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        QTest::qWait(500);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(logLines(analyses).size(), 1);
        QCOMPARE(downloadRuns(), 0);
        first.terminate();
        if (!first.waitForFinished(10000))
            first.kill();
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
