#include "commandtext.h"

#include <QRegularExpression>

namespace {

const QString mask = QStringLiteral("***");

bool isPasswordOption(const QString &name) {
    return name == QLatin1String("-p") ||
           (name.startsWith(QLatin1String("--")) && name.endsWith(QLatin1String("password")));
}

// "scheme://user:password@rest" keeps its scheme and everything after the "@"; the address may
// follow an option name and "=".
QString withoutCredentials(const QString &argument) {
    static const QRegularExpression credentials(
        QStringLiteral("^((?:--[A-Za-z0-9-]+=)?[A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    QString masked = argument;
    masked.replace(credentials, QStringLiteral("\\1") + mask + QLatin1Char('@'));
    return masked;
}

// Quoted only when a shell would otherwise split or expand it.
QString quoted(const QString &argument) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString text = argument;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

namespace CommandText {

QString forDisplay(const QString &program, const QStringList &arguments) {
    QStringList shown{quoted(program)};
    bool optionsEnded = false;
    bool secretFollows = false;
    for (const QString &argument : arguments) {
        QString text = argument;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (secretFollows) {
            text = mask;
            secretFollows = false;
        } else if (!optionsEnded && argument == QLatin1String("--")) {
            // Whatever follows is an address or a file, never an option.
            optionsEnded = true;
        } else if (!optionsEnded && isPasswordOption(argument)) {
            secretFollows = true;
        } else if (!optionsEnded && argument.startsWith(QLatin1String("--")) && equals > 0 &&
                   isPasswordOption(argument.left(equals))) {
            text = argument.left(equals + 1) + mask;
        } else {
            text = withoutCredentials(argument);
        }
        shown.append(quoted(text));
    }
    return shown.join(QLatin1Char(' '));
}

} // namespace CommandText
