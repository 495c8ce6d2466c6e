#include "common/blockingwait.h"
#include "media/commandtext.h"
#include "media/playlistdownloader.h"
#include "media/ytdlpexplanations.h"
#include "media/ytdlpservice.h"
#include "process/processtree.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using TestSupport::failureOf;
using TestSupport::readFile;

// Entries are written with designated initializers naming only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

const QUrl address(u"https://example.invalid/watch?v=1"_s);

} // namespace

class TestYTDLPService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<YTDLPService> m_service;
    QString m_node;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString jobsRoot() const { return path(u"cache/Jobs"_s); }
    QString destination() const { return path(u"Descargas"_s); }
    // A fake yt-dlp: answers the version query (after a pause when asked) and records its
    // arguments, one per line, then runs body with $job set to the job folder given with --paths.
    QString fakeYTDLP(const QString &body, const QString &version = u"2023.03.04"_s, bool slowVersion = false) {
        const QString prologue = u"if [ \"$1\" = --version ]; then %3echo '%1'; exit 0; fi\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%2'\n"
                                 "job=''; prev=''\n"
                                 "for a in \"$@\"; do [ \"$prev\" = --paths ] && job=\"$a\"; prev=\"$a\"; done\n"_s;
        return TestSupport::writeScript(
            path(u"bin/yt-dlp"_s),
            prologue.arg(version, path(u"args.txt"_s), slowVersion ? u"sleep 5; "_s : QString()) + body);
    }
    QStringList recordedArguments() const {
        return QString::fromUtf8(readFile(path(u"args.txt"_s))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList jobFolders() const { return QDir(jobsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    void makeService(const LocatorEnvironment &environment) {
        m_service = std::make_unique<YTDLPService>(DependencyLocator(environment), JobFolders(jobsRoot()));
    }
    QCoro::Task<QString> download(const QString &ytDLP, const DownloadProgressTracker::Emitter &onProgress = {},
                                  const DownloadChoice &choice = DownloadChoice::recommended(),
                                  const std::optional<QString> &ffmpeg = u"/usr/bin/ffmpeg"_s) {
        return m_service->download(address, choice, ytDLP, ffmpeg, destination(), onProgress);
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        LocatorEnvironment environment;
        environment.homeFolder = path(u"home"_s);
        environment.managedToolsFolder = path(u"tools"_s);
        m_node = TestSupport::writeScript(path(u"node/node"_s), u"exit 0"_s);
        environment.nodeCandidates = {m_node};
        makeService(environment);
    }

    void analysisCommandLineDependsOnTheVersion() {
        const QUrl url(u"https://example.invalid/watch?v=1&list=2"_s);
        const QStringList tail{
            u"--dump-single-json"_s, u"--skip-download"_s, u"--no-playlist"_s, u"--flat-playlist"_s, u"--"_s,
            url.toString()};
        const QString script = u"printf '%s' '{\"id\":\"abc\",\"title\":\"Clip\",\"formats\":[]}'"_s;
        QCOMPARE(std::get<MediaInfo>(BlockingWait::wait(m_service->analyze(url, fakeYTDLP(script)))).title, u"Clip"_s);
        QCOMPARE(recordedArguments(), tail); // 2023 predates the JavaScript-runtime options

        LocatorEnvironment environment;
        environment.nodeCandidates = {m_node};
        makeService(environment);
        BlockingWait::wait(m_service->analyze(url, fakeYTDLP(script, u"2025.11.12"_s)));
        QCOMPARE(recordedArguments(),
                 QStringList({u"--no-js-runtimes"_s, u"--js-runtimes"_s, u"node:"_s + m_node}) + tail);
    }

    void analysisFailuresAreReadable_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected"); // ending in a space: the start of a longer text
        QTest::newRow("last six lines")
            << u"i=1; while [ $i -le 20 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 1"_s
            << u"line 15\nline 16\nline 17\nline 18\nline 19\nline 20"_s;
        // yt-dlp's warnings are read (one may say why it failed), each once, before the last lines.
        QTest::newRow("warnings above the last lines")
            << u"for i in 1 2; do echo 'WARNING: [youtube] no runtime' >&2; done; seq 1 7 >&2; exit 1"_s
            << u"WARNING: [youtube] no runtime\n2\n3\n4\n5\n6\n7"_s;
        QTest::newRow("killed from outside")
            << u"kill -TERM $$; exit 1"_s << u"yt-dlp terminó de forma inesperada (señal 15)."_s;
        QTest::newRow("blank error output")
            << u"printf '\\n  \\n\\n' >&2; exit 2"_s << u"La herramienta terminó con un error."_s;
        QTest::newRow("invalid document") << u"printf '{\"id\":\"x\",\"title\":\"t\"}'"_s
                                          << u"yt-dlp respondió, pero no fue posible interpretar los formatos. "_s;
        QTest::newRow("list without a video to download")
            << u"printf '{\"_type\":\"playlist\",\"entries\":[{\"title\":\"x\"}]}'"_s
            << u"Esta lista no contiene videos que se puedan descargar."_s;
    }
    void analysisFailuresAreReadable() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        try {
            BlockingWait::wait(m_service->analyze(address, fakeYTDLP(script)));
            QFAIL("the analysis should fail");
        } catch (const ProcessRunnerError &error) {
            QCOMPARE(error.kind(), ProcessRunnerError::Kind::failed);
            const QString text = error.errorDescription();
            QVERIFY2(expected.endsWith(QLatin1Char(' ')) ? text.startsWith(expected) && text.size() > expected.size()
                                                         : text == expected,
                     qPrintable(text));
            // yt-dlp answered: the status is 0, and the document is what failed.
            QCOMPARE(error.status() == 0, !script.contains(u"exit "_s));
        }
    }

    void downloadCommandLine() {
        const QString script = u"echo x > \"$job/Clip [abc].mp4\""_s;
        BlockingWait::wait(
            download(fakeYTDLP(script, u"2024.04.09"_s), {}, DownloadChoice::audio(AudioExportFormat::mp3)));
        const QStringList arguments = recordedArguments();
        QCOMPARE(arguments.mid(0, 5),
                 QStringList({u"--newline"_s, u"--progress"_s, u"--no-mtime"_s, u"--progress-delta"_s, u"0.2"_s}));
        const qsizetype paths = arguments.indexOf(u"--paths"_s);
        QVERIFY(arguments.at(paths + 1).startsWith(jobsRoot() + QLatin1Char('/')));
        QCOMPARE(arguments.mid(paths + 2).join(QLatin1Char(' ')),
                 u"--output %(title).180B [%(id)s].%(ext)s --format ba/b --ffmpeg-location /usr/bin/ffmpeg "
                 "--extract-audio --audio-format mp3 --audio-quality 0 -- https://example.invalid/watch?v=1"_s);

        const qsizetype fragments = arguments.indexOf(u"--concurrent-fragments"_s);
        QVERIFY(fragments > 0 && fragments < paths);
        QCOMPARE(arguments.at(fragments + 1), u"4"_s);

        // Older builds do not know --progress-delta; an empty FFmpeg path adds no location. The
        // analysis's document replaces the address, and the setting the number of fragments.
        const QString document = TestSupport::writeFile(path(u"kept/item.info.json"_s), "{}");
        YTDLPService::DownloadOptions options;
        options.document = std::make_shared<const AnalysisDocument>(document, nullptr);
        options.concurrentFragments = 7;
        BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(), fakeYTDLP(script), QString(),
                                               destination(), {}, options));
        QVERIFY(!recordedArguments().contains(u"--progress-delta"_s));
        QVERIFY(!recordedArguments().contains(u"--ffmpeg-location"_s));
        QCOMPARE(recordedArguments().mid(recordedArguments().size() - 2),
                 QStringList({u"--load-info-json"_s, document}));
        QCOMPARE(recordedArguments().value(recordedArguments().indexOf(u"--concurrent-fragments"_s) + 1), u"7"_s);
        // Without an analysis yt-dlp prints its document first; the live log shows the command
        // and yt-dlp's lines but not the document, which arrives whole however long (a large
        // site's runs to megabytes). A list's entry stops it, and nothing is kept.
        QStringList log;
        options = YTDLPService::DownloadOptions();
        options.withoutAnalysis = true;
        options.onLog = [&log](const QString &line) { log.append(line); };
        const auto printedDocument = [](const QString &fields) {
            return u"echo '{\"id\": \"abc\", \"title\": \"Clip\", %1}'\n"_s.arg(fields);
        };
        const QString ytDLP = fakeYTDLP(u"d=$(head -c 3000000 /dev/zero | tr '\\0' x)\n"_s +
                                        printedDocument(u"\"description\": \"'\"$d\"'\", \"formats\": []"_s) +
                                        u"echo 'WARNING: slow'\n"_s + script);
        QVERIFY(!BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(), ytDLP, QString(),
                                                        destination(), {}, options))
                     .isEmpty());
        QCOMPARE(recordedArguments().mid(recordedArguments().size() - 4),
                 QStringList({u"--dump-json"_s, u"--no-simulate"_s, u"--"_s, address.toString()}));
        QCOMPARE(log.size(), 2);
        QVERIFY2(log.first().startsWith(u"$ "_s + ytDLP + u" --newline "_s) &&
                     log.first().endsWith(u" --dump-json --no-simulate -- 'https://example.invalid/watch?v=1'"_s),
                 qPrintable(log.first()));
        QCOMPARE(log.last(), u"WARNING: slow"_s);
        for (const QString &fields : {u"\"formats\": [], \"playlist_index\": 1"_s, u"\"formats\": 3"_s}) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(
                BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(),
                                                       fakeYTDLP(printedDocument(fields) + u"sleep 5\n"_s + script),
                                                       QString(), destination(), {}, options)),
                QString());
            QVERIFY(timer.elapsed() < 4000);
        }
        // A failure before the document is the extraction's, explained as an analysis's.
        try {
            BlockingWait::wait(m_service->download(
                address, DownloadChoice::recommended(),
                fakeYTDLP(u"echo 'ERROR: [generic] abc: Requested format is not available' >&2; exit 1"_s), QString(),
                destination(), {}, options));
            QFAIL("the download should fail");
        } catch (const ProcessRunnerError &error) {
            QVERIFY2(error.errorDescription().startsWith(u"yt-dlp no encontró ningún formato"_s),
                     qPrintable(error.errorDescription()));
        }
        QVERIFY(jobFolders().isEmpty());

        // Builds before 2021.03.15 fetch one fragment at a time whatever is asked.
        BlockingWait::wait(download(fakeYTDLP(script, u"2021.02.24"_s)));
        QVERIFY(!recordedArguments().contains(u"--concurrent-fragments"_s));
        QVERIFY(jobFolders().isEmpty());

        // What goes into the file: the chosen subtitles (a code stands for itself, not for a
        // pattern), automatic captions fetched only when chosen, metadata, chapters and a JPEG
        // cover; nothing of it without FFmpeg or with a yt-dlp older than 2021.09.01.
        options = YTDLPService::DownloadOptions();
        options.contents = {{u"es-419"_s}, {u"en"_s}, true, true};
        const auto contentArguments = [&](const QString &version, const QString &ffmpeg) {
            BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(), fakeYTDLP(script, version),
                                                   ffmpeg, destination(), {}, options));
            const QStringList recorded = recordedArguments();
            const qsizetype first = recorded.indexOf(u"--write-auto-subs"_s);
            return first < 0 ? QString() : recorded.mid(first, recorded.indexOf(u"--"_s) - first).join(u' ');
        };
        QCOMPARE(contentArguments(u"2023.03.04"_s, u"/usr/bin/ffmpeg"_s),
                 u"--write-auto-subs --write-subs --sub-langs es\\-419,en --embed-subs --embed-metadata "
                 "--embed-chapters --embed-thumbnail --convert-thumbnails jpg"_s);
        // A container not known before the run: the cover only written beside the file.
        options.contents.cover = false;
        options.contents.coverIfHeld = true;
        QVERIFY(contentArguments(u"2023.03.04"_s, u"/usr/bin/ffmpeg"_s)
                    .endsWith(u"--embed-chapters --write-thumbnail --convert-thumbnails jpg"_s));
        QCOMPARE(contentArguments(u"2021.08.25"_s, u"/usr/bin/ffmpeg"_s), QString());
        QCOMPARE(contentArguments(u"2023.03.04"_s, QString()), QString());
        QVERIFY(!recordedArguments().contains(u"--embed-metadata"_s));
        // The proxy reaches the analysis and the download, the speed limit and a stretch the
        // download; a yt-dlp older than 2022.06.22 cannot cut and is refused before it runs. The
        // proxy's user and password never reach a message.
        const QString proxy = u"http://ana:s3cr3t@127.0.0.1:9"_s;
        m_service->setNetwork({{NetworkOptions::Proxy::Kind::address, proxy}, u"500K"_s});
        options = YTDLPService::DownloadOptions();
        options.document = std::make_shared<const AnalysisDocument>(document, nullptr);
        options.section = MediaSection{83, 90.5};
        BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(), fakeYTDLP(script), QString(),
                                               destination(), {}, options));
        const QString joined = recordedArguments().join(u' ');
        for (const QString &expected : QStringList{u"--proxy "_s + proxy, u"--limit-rate 500K"_s,
                                                   u"--download-sections *83-90.5 --load-info-json"_s})
            QVERIFY2(joined.contains(expected), qPrintable(joined));
        BlockingWait::wait(
            m_service->analyze(address, fakeYTDLP(u"printf '{\"id\":\"a\",\"title\":\"Clip\",\"formats\":[]}'"_s)));
        QCOMPARE(recordedArguments().mid(0, 2), (QStringList{u"--proxy"_s, proxy}));
        QVERIFY(!recordedArguments().contains(u"--limit-rate"_s));
        const QString failed = failureOf(m_service->download(
            address, DownloadChoice::recommended(),
            fakeYTDLP(u"echo \"ERROR: Unable to connect to proxy $2\" >&2; exit 1"_s), QString(), destination(), {}));
        QVERIFY2(failed.contains(u"proxy http://***@127.0.0.1:9"_s) && !failed.contains(u"s3cr3t"_s),
                 qPrintable(failed));
        QCOMPARE(
            failureOf(m_service->download(address, DownloadChoice::recommended(), fakeYTDLP(script, u"2022.05.18"_s),
                                          QString(), destination(), {}, options)),
            u"Este yt-dlp (versión 2022.05.18) no sabe recortar un video: actualízalo en Opciones › "
            "Herramientas."_s);
        m_service->setNetwork({{NetworkOptions::Proxy::Kind::none, {}}, std::nullopt});
        BlockingWait::wait(
            m_service->analyze(address, fakeYTDLP(u"printf '{\"id\":\"a\",\"title\":\"Clip\",\"formats\":[]}'"_s)));
        QVERIFY(readFile(path(u"args.txt"_s)).startsWith("--proxy\n\n--dump-single-json\n"));
        QVERIFY(jobFolders().isEmpty());

        // A title too long for the file system: yt-dlp runs again, on its own, with a shorter one.
        BlockingWait::wait(download(fakeYTDLP(u"case \"$*\" in *180B*) echo 'ERROR: unable to open for writing: "
                                              "[Errno 36] File name too long: x' >&2; exit 1 ;; esac\n"_s +
                                              script)));
        QVERIFY(recordedArguments().contains(u"%(title).60B [%(id)s].%(ext)s"_s));
    }

    // A command is shown as a shell would read it back, without a password or a URL's
    // user:password part, whichever way the option is written.
    void commandsShownWithoutSecrets() {
        const QList<std::pair<QStringList, QString>> cases{
            {{u"--proxy"_s, u"http://ana:s3cr@t@proxy.example:3128/"_s}, u"--proxy 'http://***@proxy.example:3128/'"_s},
            {{u"--proxy=socks5://ana:x@h"_s}, u"'--proxy=socks5://***@h'"_s},
            {{u"--password"_s, u"pw"_s, u"-p"_s, u"pw"_s, u"--video-password"_s, u"pw"_s, u"--ap-password"_s, u"pw"_s},
             u"--password '***' -p '***' --video-password '***' --ap-password '***'"_s},
            {{u"--ap-password=pw"_s, u"--username"_s, u"ana"_s}, u"'--ap-password=***' --username ana"_s},
            {{u"--paths"_s, u"/tmp/a b"_s, u"--output"_s, u"%(title)s [%(id)s].%(ext)s"_s},
             u"--paths '/tmp/a b' --output '%(title)s [%(id)s].%(ext)s'"_s},
            // After "--" an address is never an option's value; its own credentials still go.
            {{u"--"_s, u"-p"_s, u"https://ana:pw@e.example/v?id=1"_s}, u"-- -p 'https://***@e.example/v?id=1'"_s},
            {{u"--load-info-json"_s, u"/home/ana/it's.json"_s}, u"--load-info-json '/home/ana/it'\\''s.json'"_s},
        };
        for (const auto &[arguments, shown] : cases)
            QCOMPARE(CommandText::forDisplay(u"/usr/bin/yt-dlp"_s, arguments), u"/usr/bin/yt-dlp "_s + shown);
    }

    // What current yt-dlp prints (the warnings before its error line too), and the kind that must
    // explain it. Each text is copied from yt-dlp's sources, named with the line that prints it;
    // YouTube's own reasons are quoted as yt-dlp passes them on.
    void failuresAreExplained_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("kind");  // empty: nothing fits
        QTest::addColumn<QString>("named"); // what the explanation names, when it names something
        QTest::addColumn<bool>("download");
        const auto row = [](const char *kind, const QString &failure, const QString &named = {},
                            bool download = false) {
            QTest::addRow("%s %d", kind, int(qHash(failure) % 1000))
                << failure << QString::fromLatin1(kind) << named << download;
        };
        const QString hint = u". Use --cookies-from-browser or --cookies for the authentication. See  https://github."
                             "com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass "
                             "cookies"_s;
        const QString report = u"; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling "
                               "out the appropriate issue template. Confirm you are on the latest version using  "
                               "yt-dlp -U"_s;
        const QString youtube = u"ERROR: [youtube] dQw4w9WgXcQ: "_s;
        // extractor/common.py:1228; YoutubeDL.py:1194
        row("drm", youtube + u"This video is DRM protected"_s);
        // cookies.py:1386 before Python's http.cookiejar error, reported by YoutubeDL.py:4230, both
        // printed twice
        const QString netscape = u"WARNING: skipping cookie file entry due to invalid length 1: 'x\\n'\nERROR: "
                                 "'/home/ana/cookies.json' does not look like a Netscape format cookies file\n"_s;
        row("cookies-file", netscape + netscape, u"«/home/ana/cookies.json»"_s);
        // cookies.py:1384
        row("cookies-file", u"ERROR: Cookies file must be Netscape formatted, not JSON. See  https://github.com/yt-dlp/"
                            "yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp"_s);
        // cookies.py:146 and :318
        row("browser-cookies", u"ERROR: could not find firefox cookies database in /home/ana/.mozilla/firefox"_s,
            u"«firefox»"_s);
        row("browser-cookies", u"ERROR: could not find chromium cookies database in \"/home/ana/.config/chromium\""_s,
            u"«chromium»"_s);
        // cookies.py:971 before the bot check the missing cookies caused (extractor/youtube/_video.py:4064)
        row("browser-cookies", u"[Cookies] Extracting cookies from chrome\nERROR: failed to read from keyring\n"_s +
                                   youtube + u"Sign in to confirm you’re not a bot"_s + hint);
        // extractor/youtube/_video.py:2996 before YoutubeDL.py:3097
        row("javascript",
            u"WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by default; to "
            "use another runtime add  --js-runtimes RUNTIME[:PATH]  to your command/config. YouTube extraction without "
            "a JS runtime has been deprecated, and some formats may be missing. See  https://github.com/yt-dlp/yt-dlp/"
            "wiki/EJS  for details on installing one\n"_s +
                youtube + u"Requested format is not available. Use --list-formats for a list of available formats"_s);
        // extractor/youtube/_video.py:3356
        row("javascript",
            u"WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing. Ensure you have "
            "a supported JavaScript runtime and challenge solver script distribution installed.\n"_s +
                youtube + u"Requested format is not available. Use --list-formats for a list of available formats"_s);
        // YouTube's reasons, completed by extractor/youtube/_video.py:4064-4066 with the hint of
        // extractor/youtube/_base.py:700: the hint never decides the kind
        row("age", youtube + u"Sign in to confirm your age. This video may be inappropriate for some users"_s + hint);
        row("private", youtube + u"Private video. Sign in if you've been granted access to this video"_s + hint);
        row("robot", youtube + u"Sign in to confirm you’re not a bot"_s + hint);
        // extractor/iwara.py:179 with extractor/common.py:1253 and :602
        row("private", u"ERROR: [iwara] abc: Private video. Login if you have permissions to watch. Use --username "
                       "and --password, --netrc-cmd, or --netrc (iwara) to provide account credentials"_s);
        // extractor/bilibili.py:994; extractor/tvp.py:391
        row("premium", u"ERROR: [BiliBili] BV1x: This video is for premium members only"_s + hint);
        row("premium", u"ERROR: [tvp:embed] 123: Video requires payment and log-in, but log-in is not implemented"_s);
        // extractor/youtube/_video.py:4076 (YouTube's reason); extractor/beacon.py:58
        row("members",
            youtube + u"Join this channel to get access to members-only content like this video, and other exclusive "
                      "perks."_s);
        row("members", u"ERROR: [Beacon] abc: This video/podcast is for members only"_s + hint);
        // YoutubeDL.py:1742-1747 with extractor/common.py:1257
        row("country",
            youtube + u"The uploader has not made this video available in your country\nThis video is available in "
                      "Spain, Mexico.\nYou might want to use a VPN or a proxy server (with --proxy) to workaround."_s,
            u"«Spain, Mexico»"_s);
        row("country",
            u"ERROR: [BBC] p0abc: This video is not available from your location due to geo restriction\n"
            "You might want to use a VPN or a proxy server (with --proxy) to workaround."_s,
            u"otros países"_s);
        // extractor/youtube/_video.py:4069-4074: not "no longer available"
        row("rate-limited",
            youtube + u"Video unavailable. This content isn't available, try again later. The current session has "
                      "been rate-limited by YouTube for up to an hour. It is recommended to use `-t sleep` to add a "
                      "delay between video requests to avoid exceeding the rate limit."_s);
        // extractor/instagram.py:508-510
        row("rate-limited", u"ERROR: [Instagram] C1x: You have exceeded the rate-limit for accessing posts "
                            "anonymously. Use --cookies, --cookies-from-browser, --username and --password, "
                            "--netrc-cmd, or --netrc (instagram) to provide account credentials"_s);
        // networking/exceptions.py:63
        row("too-many-requests",
            youtube + u"Unable to download API page: HTTP Error 429: Too Many Requests (caused by <HTTPError 429: "
                      "Too Many Requests>)"_s);
        // extractor/tiktok.py:1014; extractor/common.py:1014
        row("ip-blocked", u"ERROR: [TikTok] 123: Your IP address is blocked from accessing this post"_s);
        row("ip-blocked", u"ERROR: [generic] x: Access to this webpage has been blocked by Indian censorship. Use a "
                          "VPN or proxy server (with --proxy) to route around it."_s);
        // extractor/youtube/_video.py:4068
        row("robot", youtube + u"Video unavailable. YouTube is requiring a captcha challenge before playback"_s);
        // YouTube's reason; utils/_utils.py:1055; extractor/eplus.py:185
        row("not-live", youtube + u"This live event will begin in 3 hours."_s);
        row("not-live", u"ERROR: [twitch:stream] abc: The channel is not currently live"_s);
        row("not-live", u"ERROR: [eplus] abc: This live event will begin at 2026-09-01 19:00 JST"_s);
        // networking/_requests.py:340
        row("certificate", u"ERROR: [generic] Unable to download webpage: [SSL: CERTIFICATE_VERIFY_FAILED] "
                           "certificate verify failed: unable to get local issuer certificate (_ssl.c:1006)"_s);
        // extractor/ciscowebex.py:59; extractor/dropbox.py:64
        row("password", u"ERROR: [CiscoWebex] abc: This video is protected by a password, use the --video-password "
                        "option"_s);
        row("password", u"ERROR: [Dropbox] abc: Password protected video, use --video-password <password>"_s);
        // extractor/common.py:1247 with :1253 and :601; extractor/youtube/_base.py:706
        row("login", u"ERROR: [vimeo] 123: This video is only available for registered users. Use --cookies, "
                     "--cookies-from-browser, --username and --password, --netrc-cmd, or --netrc (vimeo) to provide "
                     "account credentials"_s);
        row("login", youtube + u"Login details are needed to download this content"_s + hint);
        // downloader/http.py:270 and :277
        row("file-name", u"ERROR: unable to open for writing: [Errno 36] File name too long: '/home/ana/x.part'"_s, {},
            true);
        row("permission", u"ERROR: unable to open for writing: [Errno 13] Permission denied: '/media/x.part'"_s, {},
            true);
        row("disk-full", u"ERROR: unable to write data: [Errno 28] No space left on device"_s, {}, true);
        // utils/_utils.py:1028
        row("unsupported", u"ERROR: Unsupported URL: https://example.com/"_s);
        // extractor/common.py:916 with networking/exceptions.py:63, and the request of utils/_utils.py:959
        row("page-404", u"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by "
                        "<HTTPError 404: Not Found>)"_s +
                            report);
        row("page-403", u"ERROR: [generic] None: Unable to download webpage: HTTP Error 403: Forbidden (caused by "
                        "<HTTPError 403: Forbidden>)"_s);
        // YoutubeDL.py:3597
        row("file-403-404", u"ERROR: unable to download video data: HTTP Error 403: Forbidden"_s, {}, true);
        // A proxy that wants another password (Debian's yt-dlp), one that is not there, and a SOCKS
        // one that does not answer (networking/_requests.py:345 and :389)
        row("proxy", u"ERROR: [generic] None: Unable to download webpage: HTTP Error 407: Proxy Authentication "
                     "Required (caused by <HTTPError 407: 'Proxy Authentication Required'>)"_s +
                         report);
        row("proxy", u"ERROR: [generic] one: Unable to download webpage: ('Unable to connect to proxy', "
                     "NewConnectionError(\"HTTPConnection(host='127.0.0.1', port=9): Failed to establish a new "
                     "connection: [Errno 111] Connection refused\"))"_s +
                         report);
        row("proxy", u"ERROR: [generic] one: Unable to download webpage: SocksHTTPConnection(host='127.0.0.1', "
                     "port=80): Failed to establish a new connection: [Errno 111] Connection refused"_s);
        // networking/_requests.py:387, and a name that does not resolve
        row("network", u"ERROR: [generic] Unable to download webpage: Connection to example.com timed out. (connect "
                       "timeout=20.0)"_s);
        row("network", u"ERROR: [generic] Unable to download webpage: Failed to resolve 'example.invalid' ([Errno -2] "
                       "Name or service not known)"_s);
        // extractor/common.py:1342 with utils/_utils.py:959, after the warning of update.py:203-204
        row("extractor", u"WARNING: Your yt-dlp version (2026.08.19) is older than 90 days!\n         It is strongly "
                         "recommended to always use the latest version.\nERROR: [SomeSite] abc: Unable to extract "
                         "video url"_s +
                             report);
        // YoutubeDL.py:3097: nothing to download at all, or the chosen format gone since
        const QString noFormat = youtube + u"Requested format is not available. Use --list-formats for a list of "
                                           "available formats"_s;
        row("no-formats", noFormat);
        row("format-gone", noFormat, {}, true);
        // YoutubeDL.py:3544
        row("ffmpeg", u"ERROR: You have requested merging of multiple formats but ffmpeg is not installed"_s, {}, true);
        // YouTube's reason
        row("unavailable", youtube + u"Video unavailable. This video has been removed by the uploader"_s);
        QTest::newRow("nothing fits") << u"ERROR: something else"_s << QString() << QString() << false;
    }
    void failuresAreExplained() {
        QFETCH(QString, failure);
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QFETCH(bool, download);
        using namespace YTDLPExplanations;
        const Context context = download ? Context::download : Context::analysis;
        const std::optional<Explanation> found = explain(failure, context, false);
        QCOMPARE(found ? found->kind : QString(), kind);
        if (!named.isEmpty())
            QVERIFY2(found->text.contains(named), qPrintable(found->text));
        // The message: the explanation, "Prueba: " and its advice, yt-dlp's text whole; taken apart
        // again, the card's summary without warnings and without the request to report.
        const QString message = explained(failure, context, false);
        const Parts parts = split(message);
        QCOMPARE(parts.detail, failure);
        QCOMPARE(parts.explanation, found ? found->text : QString());
        QCOMPARE(message.section(u'\n', 1, 1).startsWith(u"Prueba: "_s), found && found->action != Action::none);
        QVERIFY(!parts.summary().contains(u"WARNING"_s) && !parts.summary().contains(u"latest version"_s));
        QCOMPARE(parts.summary().split(u'\n').removeDuplicates(), 0);
    }

    // Cookies reach yt-dlp for the analysis and the download alike; a cookies file only as a
    // private copy that yt-dlp may rewrite and that is gone afterwards, failure or not.
    void cookiesReachYTDLP() {
        const QByteArray jar = "# Netscape HTTP Cookie File\nvideo.example\tFALSE\t/\tFALSE\t0\tsesion\tok\n";
        const QString userFile = TestSupport::writeFile(path(u"mine/cookies.txt"_s), jar);
        const QString seen = path(u"seen.txt"_s);
        const QString ytDLP = fakeYTDLP(
            u"c=''; prev=''; for a in \"$@\"; do [ \"$prev\" = --cookies ] && c=\"$a\"; prev=\"$a\"; done\n"
            "if [ -n \"$c\" ]; then stat -c %a \"$c\" >> '%1'; cat \"$c\" >> '%1'; echo rewritten > \"$c\"; fi\n"
            "case \" $* \" in *' --dump-single-json '*) printf '{\"id\":\"a\",\"title\":\"t\",\"formats\":[]}'; "
            "exit 0 ;; esac\n"
            "[ -e '%2' ] && { echo \"ERROR: '$c' does not look like a Netscape format cookies file\" >&2; exit 1; }\n"
            "echo x > \"$job/Clip [abc].mp4\""_s.arg(seen, path(u"fail"_s)));
        const auto cookieArguments = [this] {
            const QStringList arguments = recordedArguments();
            const qsizetype at =
                std::max(arguments.indexOf(u"--cookies"_s), arguments.indexOf(u"--cookies-from-browser"_s));
            return at < 0 ? QStringList() : arguments.mid(at, 2);
        };
        const auto analyze = [&](const CookieSource &source) {
            BlockingWait::wait(m_service->analyze(address, ytDLP, source));
        };
        const auto download = [&](const CookieSource &source) {
            return failureOf(m_service->download(address, DownloadChoice::recommended(), ytDLP, {}, destination(), {},
                                                 {source, ConversionOutlook::unlikely}));
        };

        analyze(CookieSource());
        QCOMPARE(cookieArguments(), QStringList());
        // A browser by its name, or by the Snap or Flatpak folder that holds its profiles.
        analyze(CookieSource::fromBrowser(u"firefox"_s, path(u"home"_s)));
        QCOMPARE(cookieArguments(), (QStringList{u"--cookies-from-browser"_s, u"firefox"_s}));
        QVERIFY(QDir().mkpath(path(u"home/snap/chromium/common/chromium/Default"_s)));
        QCOMPARE(download(CookieSource::fromBrowser(u"chromium"_s, path(u"home"_s))), QString());
        QCOMPARE(cookieArguments(), (QStringList{u"--cookies-from-browser"_s,
                                                 u"chromium:"_s + path(u"home/snap/chromium/common/chromium"_s)}));

        const CookieSource file = CookieSource::fromFile(userFile);
        analyze(file);
        QCOMPARE(download(file), QString());
        // yt-dlp's complaint about the copy names the user's own file.
        TestSupport::writeFile(path(u"fail"_s), {});
        QCOMPARE(download(file), YTDLPExplanations::explained(u"ERROR: '%1' does not look like a Netscape format "
                                                              "cookies file"_s.arg(userFile),
                                                              YTDLPExplanations::Context::download, true));
        QCOMPARE(readFile(seen), QByteArray("600\n" + jar).repeated(3));
        const QStringList copy = cookieArguments();
        QVERIFY2(copy.value(1).startsWith(jobsRoot() + u'/'), qPrintable(copy.join(u' ')));
        QCOMPARE(readFile(userFile), jar);
        QVERIFY(jobFolders().isEmpty());
        // The service going during an analysis (the window closes) takes the copy with it at once.
        QFile::remove(path(u"fail"_s));
        const QCoro::Task<MediaAnalysis> running = m_service->analyze(address, fakeYTDLP(u"sleep 20"_s), file);
        QTRY_COMPARE(jobFolders().size(), 1);
        const auto others = QFileDevice::Permissions::fromInt(0x0077); // group and others: nothing
        QVERIFY(!(QFileInfo(jobsRoot() + u'/' + jobFolders().constFirst()).permissions() & others));
        m_service.reset();
        QVERIFY(jobFolders().isEmpty());
        makeService({});
        // A file that cannot be read stops the run before yt-dlp starts.
        QFile::remove(userFile);
        QVERIFY(
            failureOf(m_service->analyze(address, ytDLP, file)).startsWith(u"No se pudo leer el archivo de cookies"_s));
    }

    void downloadFailures_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // The warnings before the error line are read with it.
        QTest::newRow("refused transfer")
            << u"echo 'WARNING: a'; echo 'ERROR: unable to download video data: HTTP Error 403: Forbidden'; "
               "echo 'otra cosa'; exit 1"_s
            << YTDLPExplanations::explained(u"WARNING: a\nERROR: unable to download video data: HTTP Error 403: "
                                            "Forbidden"_s,
                                            YTDLPExplanations::Context::download, false);
        // Only the application's cancel is a cancel.
        QTest::newRow("killed from outside")
            << u"kill -TERM $$"_s << u"yt-dlp terminó de forma inesperada (señal 15)."_s;
        // A list behind the address: stopped at its second video, nothing kept.
        QTest::newRow("several videos")
            << u"for n in 1 2; do echo x > \"$job/$n.mp4\"; echo \"__TORVEL_FILE__$job/$n.mp4\"; done; sleep 20"_s
            << u"Esta dirección es a su vez una lista de varios videos: analízala por separado para elegir cuáles "
               "descargar."_s;
        QTest::newRow("upper-case error on standard error, later lines win")
            << u"echo 'error: first' >&2; echo 'FATAL ERROR: second' >&2; echo tail >&2; exit 1"_s
            << u"FATAL ERROR: second"_s;
        QTest::newRow("no error line: last lines, without protocol lines")
            << u"echo '__TORVEL_PROGRESS__ 5%' >&2; echo 'algo falló' >&2\n"
               "printf '__TORVEL_POSTPROCESS__started|Merger' >&2; exit 3"_s
            << u"algo falló"_s;
        QTest::newRow("error glued to a post-processing report")
            << u"printf '__TORVEL_POSTPROCESS__started|ExtractAudioERROR: Postprocessing: audio "
               "conversion failed: x\\n' >&2; exit 1"_s
            << u"ERROR: Postprocessing: audio conversion failed: x"_s;
        QTest::newRow("exit 0 without a result")
            << u"exit 0"_s << u"La descarga terminó, pero no se encontró el archivo resultante."_s;
    }
    void downloadFailures() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        QCOMPARE(failureOf(download(fakeYTDLP(script))), expected);
        QVERIFY(jobFolders().isEmpty());
    }

    // "MP4 compatible" that cannot check or convert the result keeps it, places it and says why;
    // so does a cover that cannot be put in after the download, and its picture stays behind.
    void unconvertibleResultIsKept_data() {
        QTest::addColumn<QString>("ffmpeg"); // empty: none; relative: a fake that does nothing
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("notice");
        const QString kept = u"Se guardó el archivo tal como se descargó."_s;
        QTest::newRow("no FFprobe beside FFmpeg")
            << u"lone/ffmpeg"_s << u"webm"_s << u"No se pudo comprobar si el video es compatible … "_s + kept;
        QTest::newRow("no FFmpeg") << QString() << u"webm"_s
                                   << u"No se pudo convertir a MP4 compatible: hace falta FFmpeg … "_s + kept;
        QTest::newRow("cover FFmpeg cannot add")
            << u"/usr/bin/ffmpeg"_s << u"mp4"_s
            << u"No se pudo poner la portada en el archivo (FFprobe: … Se guardó el archivo sin portada."_s;
    }
    void unconvertibleResultIsKept() {
        QFETCH(QString, ffmpeg);
        QFETCH(QString, extension);
        QFETCH(QString, notice);
        if (!ffmpeg.isEmpty() && !ffmpeg.startsWith(u'/'))
            ffmpeg = TestSupport::writeScript(path(ffmpeg), u"exit 0"_s);
        YTDLPService::DownloadOptions options;
        options.contents.coverIfHeld = true;
        QString told;
        options.onNotice = [&told](const QString &text) { told = text; };
        const QString ytDLP = fakeYTDLP(u"echo x > \"$job/Clip [abc].%1\"; echo x > \"$job/Clip [abc].jpg\"\n"
                                        "echo \"__TORVEL_FILE__$job/Clip [abc].%1\""_s.arg(extension));
        const QString placed = BlockingWait::wait(
            m_service->download(address, DownloadChoice::compatibleMP4(), ytDLP,
                                ffmpeg.isEmpty() ? std::nullopt : std::optional(ffmpeg), destination(), {}, options));
        QCOMPARE(placed, destination() + u"/Clip [abc]."_s + extension);
        const QStringList ends = notice.split(u" … "_s);
        QVERIFY2(told.startsWith(ends.first()) && told.endsWith(ends.last()), qPrintable(told));
        QVERIFY(!QFileInfo::exists(destination() + u"/Clip [abc].jpg"_s));
        QVERIFY(jobFolders().isEmpty());
    }

    void resultIsFoundAndPlacedUnderAUniqueName() {
        // A marker inside a site's field (format id, codecs, a title in yt-dlp's own message) is
        // no final-file line and a "|" there shifts no field: the first transfer ends at 50 %. A
        // reported path outside the job folder is not taken: the folder is scanned, hidden and
        // partial files skipped.
        const QString mine = TestSupport::writeFile(path(u"mine.mp4"_s), "mine");
        const QString script =
            u"echo '__TORVEL_PROGRESS__ 50.0%|500|1000|NA|NA|NA|NA|NA|x__TORVEL_FILE__%1|avc1|mp4a'\n"
            "echo '__TORVEL_PROGRESS__ 50.0%|500|1000|NA|NA|NA|NA|NA|x__TORVEL_FILE__%1|avc1|mp4a__TORVEL_FILE__%1'\n"
            "echo \"[download] Destination: $job/t__TORVEL_FILE__%1\"\n"
            "echo '__TORVEL_PROGRESS__100.0%|100000|100000|NA|NA|NA|NA|NA|x|y|avc1|mp4a'\n"
            "echo x > \"$job/.hidden.mp4\"; echo x > \"$job/a.mp4.part\"; echo data "
            "> \"$job/Vídeo \\\"raro\\\" [abc].mp4\"\n"
            "echo '__TORVEL_FILE__%1'"_s.arg(mine);
        TestSupport::writeFile(destination() + u"/Vídeo \"raro\" [abc].mp4"_s, "older");
        QList<DownloadProgress> seen;
        const QString placed = BlockingWait::wait(
            download(fakeYTDLP(script), [&](const DownloadProgress &progress) { seen.append(progress); }));
        QCOMPARE(placed, destination() + u"/Vídeo \"raro\" [abc] 2.mp4"_s);
        QCOMPARE(readFile(placed), QByteArray("data\n"));
        QVERIFY(QFileInfo::exists(mine));
        QVERIFY(jobFolders().isEmpty());
        QList<double> fractions;
        for (const DownloadProgress &progress : std::as_const(seen))
            fractions.append(progress.fraction);
        QCOMPARE(fractions, (QList<double>{0.25, 0.25, 0.5, 0.999, 1.0}));
        QCOMPARE(seen.last().phaseText, u"Completado"_s);
    }

    void postProcessingIsShownWhileItRuns() {
        // Debian's yt-dlp writes post-processing reports without line ends; the fake waits
        // (5 s at most) until the merge has been shown before it goes on.
        const QString shown = path(u"shown"_s);
        const QString script =
            u"echo data > \"$job/Clip [abc].mp4\"\n"
            "printf '__TORVEL_POSTPROCESS__started|Merger' >&2\n"
            "i=0; while [ ! -e '%1' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
            "printf '__TORVEL_POSTPROCESS__finished|Merger__TORVEL_POSTPROCESS__started|MoveFiles' >&2\n"
            "echo \"__TORVEL_FILE__$job/Clip [abc].mp4\""_s.arg(shown);
        QStringList phases;
        bool mergeShownWhileRunning = false;
        const auto record = [&](const DownloadProgress &progress) {
            phases.append(progress.phaseText);
            if (progress.phaseText == u"Combinando video y audio…"_s && !QFileInfo::exists(shown)) {
                mergeShownWhileRunning = progress.fraction == 0.98;
                TestSupport::writeFile(shown, {});
            }
        };
        BlockingWait::wait(download(fakeYTDLP(script), record));
        QVERIFY2(mergeShownWhileRunning, qPrintable(phases.join(QLatin1Char('|'))));
        QVERIFY(phases.contains(u"Finalizando archivo…"_s));
        QCOMPARE(phases.last(), u"Completado"_s);
    }

    void destinationProblems() {
        // A destination that cannot be created fails before yt-dlp starts.
        TestSupport::writeFile(path(u"file"_s), "x");
        const QString ytDLP = fakeYTDLP(u"echo x > \"$job/Clip.mp4\"; rm -rf '%1'; echo x > '%1'"_s.arg(destination()));
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 BlockingWait::wait(m_service->download(address, DownloadChoice::recommended(), ytDLP,
                                                                        {}, path(u"file/out"_s), {})));
        QVERIFY(recordedArguments().isEmpty());

        // One that disappears during the download: the file is kept and the message says where.
        const QString failure = failureOf(download(ytDLP));
        const QString kept = jobsRoot() + QLatin1Char('/') + jobFolders().value(0) + u"/Clip.mp4"_s;
        QVERIFY2(failure.endsWith(u"se conservó en "_s + kept), qPrintable(failure));
        QVERIFY(QFileInfo::exists(kept));
    }

    void cancellationStopsTheWholeTree_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("cancel") << false;
        QTest::newRow("quitting kills at once") << true;
    }
    void cancellationStopsTheWholeTree() {
        QFETCH(bool, atOnce);
        const QString childID = path(u"child.pid"_s);
        const QString ytDLP = fakeYTDLP(u"echo x > \"$job/Clip.mp4.part\"\n"
                                        "sleep 30 & echo $! > '%1'\n"
                                        "echo '__TORVEL_PROGRESS__ 10.0%|100|1000|NA|NA|NA|NA|NA|18|avc1|mp4a'\n"
                                        "wait"_s.arg(childID));
        // While it runs, a second download is refused and the first stays cancellable.
        std::optional<QCoro::Task<QString>> second;
        const auto onProgress = [&](const DownloadProgress &) {
            if (second)
                return;
            second = download(ytDLP);
            atOnce ? m_service->killProcessTree() : m_service->cancel();
        };
        QCOMPARE(failureOf(download(ytDLP, onProgress)), u"cancelada"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTree::isRunning(qint32(readFile(childID).trimmed().toLongLong())), 1000);
        QVERIFY(jobFolders().isEmpty());
        QVERIFY(!QFileInfo::exists(destination()) || QDir(destination()).isEmpty());
        QCOMPARE(failureOf(std::move(*second)), u"No se pudo iniciar la herramienta: ya hay una descarga en curso. "
                                                "Espera a que termine o cancélala antes de empezar otra."_s);
    }

    // Asked once per copy of yt-dlp, remembered across runs, asked again once the file changes.
    void versionIsAskedOncePerCopy() {
        LocatorEnvironment environment;
        environment.versionCacheFile = path(u"cache/tool-versions.json"_s);
        environment.nodeCandidates = {m_node};
        const QString asked = path(u"asked.log"_s);
        const auto copy = [&](const QString &version) {
            return TestSupport::writeScript(
                path(u"bin/yt-dlp"_s),
                u"if [ \"$1\" = --version ]; then echo v >> '%1'; echo '%2'; exit 0; fi\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%3'\n"
                "printf '{\"id\":\"a\",\"title\":\"t\",\"formats\":[]}'"_s.arg(asked, version, path(u"args.txt"_s)));
        };
        const QString ytDLP = copy(u"2025.11.12"_s);
        for (int run = 0; run < 2; ++run) {
            makeService(environment); // a new run of the application
            BlockingWait::wait(m_service->analyze(address, ytDLP));
            BlockingWait::wait(m_service->analyze(address, ytDLP));
        }
        QCOMPARE(readFile(asked), QByteArray("v\n"));
        QVERIFY(recordedArguments().contains(u"--no-js-runtimes"_s)); // the remembered version counts
        copy(u"2023.03.04"_s);
        BlockingWait::wait(m_service->analyze(address, ytDLP));
        QCOMPARE(readFile(asked), QByteArray("v\nv\n"));
        QVERIFY(!recordedArguments().contains(u"--no-js-runtimes"_s));
    }

    void versionQueryIsLimitedAndCancellable() {
        // A cancel while the version is asked ends the download at once; yt-dlp never runs.
        const QString ytDLP = fakeYTDLP(u"echo x > \"$job/Clip.mp4\""_s, u"2023.03.04"_s, true);
        QElapsedTimer timer;
        timer.start();
        auto task = download(ytDLP);
        m_service->cancel();
        QCOMPARE(failureOf(std::move(task)), u"cancelada"_s);
        QVERIFY(recordedArguments().isEmpty());

        // One that does not answer is given up after the discovery's limit.
        LocatorEnvironment environment;
        environment.versionQueryLimit = std::chrono::milliseconds(300);
        makeService(environment);
        BlockingWait::wait(download(ytDLP));
        QVERIFY(!recordedArguments().isEmpty());
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    // A list's folder is one file-name component whatever its title: no way up, nothing hidden,
    // no control characters, at most 180 bytes and never half a character.
    void listFolderNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slashes") << u"Mi lista/2024"_s << u"Mi lista⧸2024"_s;
        QTest::newRow("a way up") << u"../../etc"_s << u"⧸..⧸etc"_s;
        QTest::newRow("hidden, control characters") << u" .\x07oculta\t"_s << u"oculta"_s;
        QTest::newRow("nothing left") << u" ... "_s << u"Lista"_s;
        QTest::newRow("dot, space, dot") << u". ."_s << u"Lista"_s;
        QTest::newRow("hidden after a space") << u". .Mis videos"_s << u"Mis videos"_s;
        // Shortened in one pass: a million characters take no time.
        QTest::newRow("very long") << QString(1000000, u'x') << QString(180, u'x');
        QTest::newRow("two-byte characters") << u"a"_s + QString(100, u'ñ') << u"a"_s + QString(89, u'ñ');
        QTest::newRow("surrogate pairs") << u"😀"_s.repeated(46) << u"😀"_s.repeated(45);
    }
    void listFolderNames() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(PlaylistDownloader::folderName(title), expected);
        QVERIFY(timer.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestYTDLPService)
#include "tst_ytdlpservice.moc"
