#include <QFile>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace {
// The numbers of a delivered language file, each as often as it stands there.
QList<int> NumbersOf(const QString& name) {
    QFile file(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QList<int> numbers;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const int number = line.left(line.indexOf(',')).toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}
} // namespace

// Branches add texts side by side; a number given twice shows whichever line is read last.
TEST(LanguageFiles, EveryNumberStandsOnceAndInBothLanguages) {
    const QList<int> english = NumbersOf(QStringLiteral("en.lang"));
    const QList<int> swedish = NumbersOf(QStringLiteral("sv.lang"));
    ASSERT_FALSE(english.isEmpty());
    for (const auto* numbers : {&english, &swedish}) {
        QSet<int> seen;
        for (int n : *numbers)
            EXPECT_FALSE(seen.contains(n)) << "twice: " << n;
        seen.insert(n);
    }
    const QSet<int> en(english.begin(), english.end());
    const QSet<int> sv(swedish.begin(), swedish.end());
    for (int n : en - sv)
        ADD_FAILURE() << "only in en.lang: " << n;
    for (int n : sv - en)
        ADD_FAILURE() << "only in sv.lang: " << n;
}
