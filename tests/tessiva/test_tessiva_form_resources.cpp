// The compiled resources: every picture the programs load is linked in,
// renders with Qt's SVG module without complaint, stays inside the SVG Tiny
// 1.2 subset that module draws, and the page drawings show the elements the
// controls placed over them belong to.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Every picture the two acquisition programs name, with the size the
// program shows it at (the page drawings map 1:1 onto their 1000 x 600
// widgets, the source switches onto their 40 x 100 icons).
struct Picture {
    const char *path;
    QSize size;  // empty: any size
};
const Picture kPictures[] = {
    {":/MuxStateMachine.svg", {1000, 600}},
    {":/MuxClock.svg", {1000, 600}},
    {":/MuxTriggerRef.svg", {1000, 600}},
    {":/MuxProcessing.svg", {1000, 600}},
    {":/MuxTrigger.svg", {1000, 600}},
    {":/IntClock.svg", {40, 100}},
    {":/ExtClock.svg", {40, 100}},
    {":/Hist.svg", {}},
    {":/RefClock.svg", {}},
    {":/USB.svg", {}},
    {":/Start.svg", {}},
    {":/Stop.svg", {}},
    {":/Save.svg", {}},
    {":/Reset.svg", {}},
    {":/USBon.svg", {}},
    {":/USBoff.svg", {}},
    {":/warning.svg", {}},
};

// The labelled elements each page drawing must show. Captions may be broken
// over several text lines; a caption counts as shown when its words follow
// one another in the drawing's text.
struct Captions {
    const char *path;
    QStringList captions;
    QMap<QString, int> atLeast;  // captions shown more than once
};
const Captions kCaptions[] = {
    {":/MuxStateMachine.svg",
     {"idle", "acquire", "trigger", "delay", "mux?", "switch?", "read?", "data"}, {}},
    {":/MuxClock.svg",
     {"48 MHz clock", "Fixed DCM", "INT (100 MHz)", "External clock (J11)", "Programmable clock generator",
      "INT", "Programmable PLL", "REF", "MOD", "TDC", "Programmable clock divider", "Reference output (J7)",
      "External trigger (J10)", "SYNC", "TDC trigger", "Intensity trigger"},
     {{"SYNC", 2}}},
    // Tessiva2's trigger page: the divider runs from the fixed 100 MHz clock.
    {":/MuxTrigger.svg",
     {"48 MHz clock", "Fixed DCM", "INT (100 MHz)", "Programmable clock divider", "Reference output (J7)",
      "External trigger (J10)", "SYNC", "MOD", "INT", "TDC trigger", "Intensity trigger"},
     {{"SYNC", 2}}},
    {":/MuxTriggerRef.svg",
     {"fine code", "coarse counter", "0", "(12b)", "(28b)", "memory window", "or",
      "1024x16b bin histogram memory", "512x28b timestamp memory"},
     {}},
    {":/MuxProcessing.svg",
     {"Raw histogram from memory", "1st fraction", "last fraction", "number of filled bins",
      "Processed histogram to rotation", "Histogram transferred to PC"},
     {}},
};

// What Qt's SVG module draws of SVG Tiny 1.2; anything else (CSS, filters,
// masks, clipping, markers, group opacity) it ignores or draws wrongly.
const QSet<QString> kElements = {"svg", "title", "desc", "g", "rect", "circle", "ellipse", "line",
                                 "polyline", "polygon", "path", "text", "tspan"};
const QSet<QString> kAttributes = {
    "xmlns", "version", "baseProfile", "width", "height", "viewBox", "x", "y", "x1", "y1", "x2", "y2",
    "cx", "cy", "r", "rx", "ry", "points", "d", "fill", "fill-opacity", "stroke", "stroke-width",
    "stroke-opacity", "stroke-dasharray", "stroke-linejoin", "stroke-linecap", "font-family", "font-size",
    "font-weight", "font-style", "text-anchor", "transform"};

QByteArray contents(const char *path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The texts of a drawing in document order.
QStringList textsOf(const QByteArray &svg)
{
    QStringList texts;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    }
    return texts;
}

int occurrences(const QStringList &texts, const QString &caption)
{
    // Whole words in sequence across text lines: "Programmable" followed by
    // "PLL" shows "Programmable PLL".
    const QString joined = QLatin1Char(' ') + texts.join(QLatin1Char(' ')) + QLatin1Char(' ');
    return joined.count(QLatin1Char(' ') + caption + QLatin1Char(' '));
}


// Where a drawing's texts and lines lie, in drawing units. A text's box is
// estimated from its font size (an average glyph is 0.55 em wide), enough to
// tell a line through a caption from one beside it.
struct Segment {
    QPointF a, b;
};
struct DrawingShapes {
    QList<QPair<QString, QRectF>> texts;
    QList<Segment> lines;
};

DrawingShapes shapesOf(const QByteArray &svg)
{
    DrawingShapes shapes;
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        auto number = [&](const char *name) { return a.value(QLatin1String(name)).toDouble(); };
        if (xml.name() == QLatin1String("line")) {
            shapes.lines << Segment{{number("x1"), number("y1")}, {number("x2"), number("y2")}};
        } else if (xml.name() == QLatin1String("polyline")) {
            QList<QPointF> points;
            for (const QString &pair : a.value(QLatin1String("points")).toString().split(' ', Qt::SkipEmptyParts))
                points << QPointF(pair.section(',', 0, 0).toDouble(), pair.section(',', 1, 1).toDouble());
            for (int i = 1; i < points.size(); ++i)
                shapes.lines << Segment{points[i - 1], points[i]};
        } else if (xml.name() == QLatin1String("text") && !a.hasAttribute(QLatin1String("transform"))) {
            // (A turned caption runs along its line, beside it.)
            const double size = number("font-size");
            const QString anchor = a.value(QLatin1String("text-anchor")).toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            const double width = 0.55 * size * text.size();
            double left = number("x");
            if (anchor == QLatin1String("middle"))
                left -= width / 2;
            else if (anchor == QLatin1String("end"))
                left -= width;
            // From the cap height above the baseline to just below it.
            shapes.texts << qMakePair(text, QRectF(left, number("y") - 0.75 * size, width, 0.85 * size));
        }
    }
    return shapes;
}

bool crosses(const Segment &s, const QRectF &box)
{
    // Lines here run straight across or down, or on a slant in the switch
    // icons: sample the segment finely.
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
        const QPointF p = s.a + (s.b - s.a) * (double(i) / steps);
        if (box.contains(p))
            return true;
    }
    return false;
}

QStringList *collected = nullptr;
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (collected && type != QtDebugMsg && type != QtInfoMsg)
        collected->append(message);
}

}  // namespace

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPictureIsLinkedIn()
    {
        QStringList missing;
        for (const Picture &p : kPictures)
            if (!QFile::exists(QString::fromLatin1(p.path)))
                missing << QString::fromLatin1(p.path);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
        // And nothing else: a picture nobody names is dead weight.
        QSet<QString> expected;
        for (const Picture &p : kPictures)
            expected.insert(QString::fromLatin1(p.path).mid(2));
        const QStringList present = QDir(QStringLiteral(":/")).entryList({QStringLiteral("*.svg")}, QDir::Files);
        QCOMPARE(QSet<QString>(present.begin(), present.end()), expected);
    }

    void everyPictureRendersWithoutComplaint()
    {
        for (const Picture &p : kPictures) {
            QStringList warnings;
            collected = &warnings;
            QtMessageHandler previous = qInstallMessageHandler(collect);
            QSvgRenderer renderer(QString::fromLatin1(p.path));
            QImage image(p.size.isEmpty() ? QSize(48, 48) : p.size, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                renderer.render(&painter);
            }
            qInstallMessageHandler(previous);
            collected = nullptr;
            QVERIFY2(renderer.isValid(), p.path);
            QVERIFY2(warnings.isEmpty(), qPrintable(QString::fromLatin1(p.path) + ": " + warnings.join('\n')));
            if (!p.size.isEmpty()) {
                QCOMPARE(renderer.defaultSize(), p.size);
                QCOMPARE(renderer.viewBoxF(), QRectF(QPointF(0, 0), QSizeF(p.size)));
            }
            int drawn = 0;
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2)
                    drawn += qAlpha(image.pixel(x, y)) != 0;
            QVERIFY2(drawn > 0, p.path);
        }
    }

    void picturesStayInsideSvgTiny()
    {
        const QRegularExpression arc(QStringLiteral("[Aa]"));
        for (const Picture &p : kPictures) {
            const QByteArray svg = contents(p.path);
            QXmlStreamReader xml(svg);
            QStringList wrong;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const QString element = xml.name().toString();
                if (!kElements.contains(element))
                    wrong << QStringLiteral("element <%1>").arg(element);
                for (const QXmlStreamAttribute &a : xml.attributes()) {
                    if (!kAttributes.contains(a.qualifiedName().toString()))
                        wrong << QStringLiteral("attribute %1 on <%2>").arg(a.qualifiedName().toString(), element);
                    // Tiny paths have no elliptical arcs.
                    if (a.name() == QLatin1String("d") && a.value().toString().contains(arc))
                        wrong << QStringLiteral("arc in a path");
                }
                if (element == QLatin1String("svg")
                    && (xml.attributes().value(QLatin1String("baseProfile")) != QLatin1String("tiny")
                        || xml.attributes().value(QLatin1String("version")) != QLatin1String("1.2")))
                    wrong << QStringLiteral("not declared as SVG Tiny 1.2");
            }
            QVERIFY2(!xml.hasError(), qPrintable(QString::fromLatin1(p.path) + ": " + xml.errorString()));
            QVERIFY2(wrong.isEmpty(), qPrintable(QString::fromLatin1(p.path) + ": " + wrong.join(", ")));
        }
    }

    void pageDrawingsShowTheirElements()
    {
        for (const Captions &c : kCaptions) {
            const QStringList texts = textsOf(contents(c.path));
            QStringList missing;
            for (const QString &caption : c.captions)
                if (occurrences(texts, caption) < c.atLeast.value(caption, 1))
                    missing << caption;
            QVERIFY2(missing.isEmpty(), qPrintable(QString::fromLatin1(c.path) + " lacks: " + missing.join(" | ")));
        }
    }
    void noLineRunsThroughACaption()
    {
        for (const Captions &c : kCaptions) {
            const DrawingShapes shapes = shapesOf(contents(c.path));
            QStringList crossed;
            for (const auto &text : shapes.texts)
                for (const Segment &line : shapes.lines)
                    if (crosses(line, text.second)) {
                        crossed << text.first;
                        break;
                    }
            QVERIFY2(crossed.isEmpty(), qPrintable(QString::fromLatin1(c.path) + ": " + crossed.join(" | ")));
        }
    }
};

QTEST_MAIN(ResourcesTest)
#include "test_tessiva_form_resources.moc"
