#include "common/networkoptions.h"
#include "media/mediasection.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the user types for "Recortar", "Limitar velocidad" and "Proxy", in the window and on the
// command line: what is accepted, in the form yt-dlp takes, and why the rest is refused.
class TestTransferInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sections_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected"); // yt-dlp's value, or the start of the refusal
        QTest::newRow("seconds") << u"83"_s << u"90.5"_s << u"*83-90.5"_s;
        QTest::newRow("minutes and seconds") << u"1:23"_s << u"2:00"_s << u"*83-120"_s;
        QTest::newRow("hours, minutes and seconds") << u"00:01:02"_s << u"00:09:03"_s << u"*62-543"_s;
        QTest::newRow("decimal comma") << u"0,5"_s << u"1"_s << u"*0.5-1"_s;
        QTest::newRow("from the beginning") << QString() << u"0:30"_s << u"*0-30"_s;
        QTest::newRow("to the end") << u"1:00"_s << u" "_s << u"*60-inf"_s;
        QTest::newRow("end before start")
            << u"2:00"_s << u"1:59"_s << u"El final del recorte debe ser posterior al inicio."_s;
        QTest::newRow("equal") << u"10"_s << u"10"_s << u"El final del recorte debe ser posterior al inicio."_s;
        QTest::newRow("past the duration")
            << u"0"_s << u"10:01"_s << u"El recorte pasa del final del video, que dura 10:00."_s;
        QTest::newRow("start past the duration")
            << u"10:00"_s << QString() << u"El recorte pasa del final del video, que dura 10:00."_s;
        QTest::newRow("minutes without hours") // any number of them: only the duration refuses
            << u"0"_s << u"75:30"_s << u"El recorte pasa del final del video, que dura 10:00."_s;
        QTest::newRow("seconds of a minute") << u"1:60"_s << QString() << u"El inicio «1:60» no es un tiempo válido"_s;
        QTest::newRow("minutes of an hour") << u"0"_s << u"1:75:00"_s << u"El final «1:75:00» no es un tiempo válido"_s;
        QTest::newRow("words") << u"uno"_s << QString() << u"El inicio «uno» no es un tiempo válido"_s;
        QTest::newRow("negative") << u"-5"_s << QString() << u"El inicio «-5» no es un tiempo válido"_s;
    }
    void sections() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, expected);
        QString problem;
        const std::optional<MediaSection> section = MediaSection::fromTimes(start, end, 600.0, problem);
        if (expected.startsWith(u'*')) {
            QVERIFY2(section && problem.isEmpty(), qPrintable(problem));
            QCOMPARE(section->ytDLPValue(), expected);
        } else {
            QVERIFY(!section);
            QVERIFY2(problem.startsWith(expected), qPrintable(problem));
        }
        // Without a known duration only the duration's check is left out.
        const bool pastDuration = expected.contains(u"dura 10:00"_s);
        QCOMPARE(bool(MediaSection::fromTimes(start, end, std::nullopt, problem)), section || pastDuration);
        // The command line's form gives the same stretch.
        QCOMPARE(MediaSection::fromRange(start + u'-' + end, 600.0, problem), section);
    }

    void sectionRangeAndNothing() {
        QString problem;
        QVERIFY(!MediaSection::fromTimes(u""_s, u" "_s, 10.0, problem) && problem.isEmpty());
        for (const QString &range : {u"1:00"_s, u"-"_s, u"1-2-3"_s}) {
            QVERIFY(!MediaSection::fromRange(range, std::nullopt, problem));
            QCOMPARE(problem, u"--section espera INICIO-FIN, por ejemplo 1:00-2:30."_s);
        }
    }

    void rates_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // yt-dlp's form, or the refusal
        QTest::newRow("kilobytes") << u"500K"_s << u"500K"_s;
        QTest::newRow("megabytes, lower case, with unit") << u"2mb/s"_s << u"2M"_s;
        QTest::newRow("decimal comma") << u"1,5 M"_s << u"1.5M"_s;
        QTest::newRow("bytes") << u"800"_s << u"800"_s;
        const QString form = u"Escribe la velocidad como un número seguido de K o M, por ejemplo 500K o 2M."_s;
        QTest::newRow("unknown unit") << u"5T"_s << form;
        QTest::newRow("words") << u"rápido"_s << form;
        QTest::newRow("negative") << u"-1M"_s << form;
        QTest::newRow("zero") << u"0K"_s << u"La velocidad debe ser mayor que cero."_s;
    }
    void rates() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QString problem;
        const std::optional<QString> rate = NetworkOptions::parseRate(typed, &problem);
        QCOMPARE(rate.value_or(problem), expected);
        QVERIFY(!NetworkOptions::parseRate(u"  "_s, &problem));
    }

    void proxies_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("http") << u"http://127.0.0.1:8080"_s << QString();
        QTest::newRow("https with a user") << u"https://ana:clave@proxy.example:443/"_s << QString();
        QTest::newRow("socks5 without a port") << u"socks5://proxy.example"_s << QString();
        QTest::newRow("empty") << u""_s << u"Escribe la dirección del proxy."_s;
        const QString scheme = u"La dirección debe comenzar con http://, https:// o socks5://."_s;
        QTest::newRow("no scheme") << u"127.0.0.1:8080"_s << scheme;
        QTest::newRow("socks4") << u"socks4://127.0.0.1:1080"_s << scheme;
        QTest::newRow("no host") << u"http://:8080"_s << u"Falta el servidor del proxy o no es válido."_s;
        const QString port = u"El puerto debe ser un número entre 1 y 65535."_s;
        QTest::newRow("port too large") << u"http://127.0.0.1:70000"_s << port;
        QTest::newRow("port not a number") << u"http://127.0.0.1:abc"_s << port;
        QTest::newRow("path") << u"http://127.0.0.1:8080/proxy?x=1"_s
                              << u"La dirección de un proxy no lleva ruta ni parámetros: solo servidor y puerto."_s;
    }
    void proxies() {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        QCOMPARE(NetworkOptions::proxyAddressProblem(typed), problem);
        // Stored as typed when usable; anything else reads back as the system's.
        const NetworkOptions::Proxy stored = NetworkOptions::Proxy::fromSetting(typed);
        QCOMPARE(stored.kind,
                 problem.isEmpty() ? NetworkOptions::Proxy::Kind::address : NetworkOptions::Proxy::Kind::system);
    }

    void proxySettingsAndMasking() {
        using Kind = NetworkOptions::Proxy::Kind;
        QCOMPARE(NetworkOptions::Proxy::fromSetting(u"none"_s).ytDLPValue(), QString());
        QCOMPARE(NetworkOptions::Proxy::fromSetting(u"system"_s).ytDLPValue(), std::nullopt);
        const NetworkOptions::Proxy withUser{Kind::address, u"socks5://ana:s3cr3t@127.0.0.1:1080"_s};
        QCOMPARE(withUser.ytDLPValue(), withUser.address);
        QCOMPARE(NetworkOptions::Proxy::fromSetting(withUser.setting()), withUser);
        const QNetworkProxy qt = withUser.qtProxy();
        QCOMPARE(qt.type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE((QStringList{qt.hostName(), QString::number(qt.port()), qt.user(), qt.password()}),
                 (QStringList{u"127.0.0.1"_s, u"1080"_s, u"ana"_s, u"s3cr3t"_s}));
        QCOMPARE(NetworkOptions::maskedAddress(withUser.address), u"socks5://***@127.0.0.1:1080"_s);
        QCOMPARE(NetworkOptions::maskedAddress(u"http://127.0.0.1:3128"_s), u"http://127.0.0.1:3128"_s);
    }
};

QTEST_GUILESS_MAIN(TestTransferInput)
#include "tst_transferinput.moc"
