// The correction text: the identity correction's lines, save and load round
// trips, and every load failure with its fallback.
#include "tdccorrection.h"
#include "tdctestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A calibration from an uneven density (fixed seed) whose bins hold up to
// three commits.
TdcCorrection unevenCalibration(bool perPixel)
{
    std::mt19937_64 rng(perPixel ? 11 : 7);
    std::vector<std::uint64_t> density(256 * 280);
    for (std::uint64_t &d : density)
        d = 200 + rng() % 100;
    TdcCorrection t;
    t.compute(density, 280, 2, 300, perPixel);
    return t;
}

void load(TdcCorrection &t, const std::string &text)
{
    std::istringstream in(text);
    t.load(in);
}

TEST(TdcText, IdentityCorrectionText)
{
    TdcCorrection t;
    std::vector<std::string> lines = savedLines(t);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Segments:;0;Input:;140;Output:;140;0");

    t.reset();
    lines = savedLines(t);
    ASSERT_EQ(lines.size(), 1u + 64 * 143);
    EXPECT_EQ(lines[0], "Segments:;1;Input:;140;Output:;140;0");
    EXPECT_EQ(lines[1], "TDC:;0;Input bin count;140;Output bin count;140;");
    EXPECT_EQ(lines[2], "Position [ps];Size [ps];First bin;Commit count;Factors;Code;");
    EXPECT_EQ(lines[3], "0.000;17.857;0;1;1.000,0.000,0.000;00000000000;");
    EXPECT_EQ(lines[4], "17.857;17.857;1;1;1.000,0.000,0.000;00000000000;");
    EXPECT_EQ(lines[142], "2482.143;17.857;139;1;1.000,0.000,0.000;00000000000;");
    EXPECT_EQ(lines[143], "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;");
    EXPECT_EQ(lines[1 + 63 * 143], "TDC:;63;Input bin count;140;Output bin count;140;");
    EXPECT_EQ(lines.back(), "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;");
}

// Loading what was saved gives the same channels, up to the three decimals
// of the numbers; codes and counts are exact, and saving again gives the same
// text.
TEST(TdcText, SaveThenLoadKeepsTheCorrection)
{
    for (bool perPixel : {false, true}) {
        SCOPED_TRACE(perPixel ? "per pixel" : "per TDC");
        const TdcCorrection original = unevenCalibration(perPixel);
        const std::string text = savedText(original);

        TdcCorrection loaded;
        loaded.largestBinSize = 42.0;
        const std::vector<std::uint32_t> wordsBefore = loaded.programWords();
        const std::vector<std::uint64_t> entriesBefore = loaded.entries;
        CerrCapture err;
        load(loaded, text);
        EXPECT_EQ(err.text(), "");

        EXPECT_EQ(loaded.perPixel, perPixel);
        EXPECT_EQ(loaded.segments(), 2u);
        EXPECT_EQ(loaded.rawLength(), 280u);
        EXPECT_EQ(loaded.outLength(), 600u);
        EXPECT_EQ(loaded.largestBinSize, 42.0);
        EXPECT_EQ(loaded.programWords(), wordsBefore);
        EXPECT_EQ(loaded.entries, entriesBefore);
        ASSERT_EQ(loaded.channels.size(), original.channels.size());
        bool manyCommits = false;
        for (std::size_t c = 0; c < original.channels.size(); ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const TdcChannel &a = original.channels[c];
            const TdcChannel &b = loaded.channels[c];
            EXPECT_EQ(b.total, 0u);
            EXPECT_EQ(b.counts, std::vector<std::uint64_t>(a.position.size(), 0));
            EXPECT_EQ(b.outputBinCount, a.outputBinCount);
            EXPECT_EQ(b.firstBin, a.firstBin);
            EXPECT_EQ(b.commitCount, a.commitCount);
            EXPECT_EQ(b.code, a.code);
            ASSERT_EQ(b.position.size(), a.position.size());
            for (std::size_t k = 0; k < a.position.size(); ++k) {
                EXPECT_NEAR(b.position[k], a.position[k], 0.0005 + 1e-9);
                EXPECT_NEAR(b.size[k], a.size[k], 0.0005 + 1e-9);
                ASSERT_EQ(b.factors[k].size(), 1u);
                EXPECT_NEAR(b.factors[k][0].x, a.factors[k][0].x, 0.0005 + 1e-9);
                EXPECT_NEAR(b.factors[k][0].y, a.factors[k][0].y, 0.0005 + 1e-9);
                EXPECT_NEAR(b.factors[k][0].z, a.factors[k][0].z, 0.0005 + 1e-9);
                manyCommits = manyCommits || a.commitCount[k] >= 3;
            }
        }
        EXPECT_TRUE(manyCommits);
        EXPECT_EQ(savedText(loaded), text);
    }
}

// A header without the per-pixel field, and a channel whose bin count
// differs from the header's, are read as they stand.
TEST(TdcText, AcceptedVariants)
{
    TdcCorrection t;
    t.reset();
    std::vector<std::string> lines = savedLines(t);

    lines[0] = "Segments:;1;Input:;140;Output:;140";
    TdcCorrection shortHeader = unevenCalibration(true);
    CerrCapture err;
    load(shortHeader, joinLines(lines));
    EXPECT_FALSE(shortHeader.perPixel);
    EXPECT_EQ(shortHeader.channels.size(), 64u);
    EXPECT_EQ(shortHeader.rawLength(), 140u);

    // Channel 0 keeps 138 of its 140 bins; the commits still add up.
    std::vector<std::string> fewer = savedLines(t);
    fewer[1] = "TDC:;0;Input bin count;138;Output bin count;138;";
    fewer.erase(fewer.begin() + 3, fewer.begin() + 5);
    TdcCorrection other;
    load(other, joinLines(fewer));
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(other.channels[0].position.size(), 138u);
    EXPECT_EQ(other.channels[1].position.size(), 140u);
    EXPECT_EQ(other.channels[0].code[0], "00000000000");
}

// Every failed check writes its one line and leaves the identity correction,
// whatever was there before and however much had been read.
TEST(TdcText, LoadFailuresFallBackToIdentity)
{
    TdcCorrection identity;
    identity.reset();
    const std::vector<std::string> base = savedLines(identity);   // 143 lines per channel
    const std::vector<std::string> fresh = savedLines(TdcCorrection());
    auto edited = [&base](std::size_t line, const std::string &text) {
        std::vector<std::string> lines = base;
        lines[line] = text;
        return joinLines(lines);
    };
    const std::string bin = "17.857;17.857;1;1;1.000,0.000,0.000;";

    struct Case {
        const char *name;
        std::string text;
        int check;
    };
    std::vector<std::string> swapped = base;
    std::swap_ranges(swapped.begin() + 1, swapped.begin() + 144, swapped.begin() + 144);
    std::vector<std::string> cut = base;
    cut.resize(1 + 5 * 143 + 40);
    std::vector<std::string> commitsOff = base;
    commitsOff[4] = "17.857;17.857;1;2;1.000,0.000,0.000;00000000000;";

    const std::vector<Case> cases = {
        {"empty stream", "", 1},
        {"header of five fields", edited(0, "Segments:;1;Input:;140;Output:"), 1},
        {"saved before any correction (no segments)", joinLines(fresh), 1},
        {"nine segments", edited(0, "Segments:;9;Input:;140;Output:;140;0"), 1},
        {"negative segments", edited(0, "Segments:;-1;Input:;140;Output:;140;0"), 1},
        {"negative input bins", edited(0, "Segments:;1;Input:;-140;Output:;140;0"), 1},
        {"absurd output bins", edited(0, "Segments:;1;Input:;140;Output:;2000000000;0"), 1},
        {"per-pixel header over 64 channels", edited(0, "Segments:;1;Input:;140;Output:;140;1"), 1},
        {"channel line of five fields", edited(1, "TDC:;0;Input bin count;140;Output bin count"), 1},
        {"channels out of order", joinLines(swapped), 1},
        {"negative input bin count",
         edited(144, "TDC:;1;Input bin count;-5;Output bin count;140;"), 1},
        {"absurd input bin count",
         edited(144, "TDC:;1;Input bin count;2000000000;Output bin count;140;"), 1},
        {"negative output bin count",
         edited(144, "TDC:;1;Input bin count;140;Output bin count;-140;"), 1},
        {"bin line of five fields", edited(4, "17.857;17.857;1;1;1.000,0.000,0.000"), 2},
        {"file ends inside a channel", joinLines(cut), 2},
        {"negative commit count", edited(4, "17.857;17.857;1;-1;1.000,0.000,0.000;00000000000;"), 2},
        {"negative first bin", edited(4, "17.857;17.857;-1;1;1.000,0.000,0.000;00000000000;"), 2},
        {"code with another character", edited(4, bin + "0000000000x;"), 2},
        {"code shorter than its suffix needs", edited(4, bin + "0000000000;"), 2},
        {"code longer than its suffix allows", edited(4, bin + "00000000001;"), 2},
        {"code with no bin suffix", edited(4, bin + "111;"), 2},
        {"empty code", edited(4, bin + ";"), 2},
        {"factors with two parts", edited(4, "17.857;17.857;1;1;1.000,0.000;00000000000;"), 3},
        {"commits not adding up", joinLines(commitsOff), 4},
    };
    TdcCorrection before = unevenCalibration(false);
    before.generateProgram();
    ASSERT_GT(before.programSize(), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TdcCorrection t = before;
        CerrCapture err;
        std::istringstream in(c.text);
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.check, c.check);
        EXPECT_EQ(err.lines(),
                  std::vector<std::string>{"Error reading stats " + std::to_string(c.check) + "."});
        expectIdentity(t);
        EXPECT_EQ(t.largestBinSize, 0.0);
        EXPECT_EQ(t.programWords(), identity.programWords());
    }
}

}  // namespace

namespace {

// A stream of one line of `length` characters, made up as it is read, so
// that the test itself holds none of it; it counts what was taken.
class EndlessLine : public std::streambuf {
public:
    explicit EndlessLine(std::uint64_t length) : left(length) {}
    std::uint64_t taken = 0;

protected:
    int_type underflow() override
    {
        if (left == 0)
            return traits_type::eof();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, sizeof chunk));
        std::fill(chunk, chunk + n, '7');
        left -= n;
        taken += n;
        setg(chunk, chunk, chunk + n);
        return traits_type::to_int_type(chunk[0]);
    }

private:
    std::uint64_t left;
    char chunk[4096];
};

}  // namespace

// One endless line is refused with its line number once the reader has
// taken a bounded part of it: neither the line nor its fields are kept, and
// the rest of the stream is never read. A line as long as the largest one a
// correction can hold (five numbers near the largest double) is still read.
TEST(TdcText, OverlongLineIsRefusedWithoutReadingIt)
{
    TdcCorrection identity;
    identity.reset();
    for (std::size_t line : {std::size_t(0), std::size_t(4)}) {
        SCOPED_TRACE(line);
        const std::vector<std::string> lines = savedLines(identity);
        std::string head;
        for (std::size_t i = 0; i < line; ++i)
            head += lines[i] + "\n";
        EndlessLine endless(50u << 20);   // 50 MiB
        std::istringstream start(head);
        // The saved lines first, then the endless one.
        struct Joined : std::streambuf {
            std::streambuf *first, *second;
            Joined(std::streambuf *a, std::streambuf *b) : first(a), second(b) {}
            int_type underflow() override
            {
                int_type c = first->sgetc();
                if (c != traits_type::eof())
                    return c;
                return second->sgetc();
            }
            int_type uflow() override
            {
                int_type c = first->sbumpc();
                if (c != traits_type::eof())
                    return c;
                return second->sbumpc();
            }
        } joined(start.rdbuf(), &endless);
        std::istream in(&joined);

        TdcCorrection t = identity;
        CerrCapture err;
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.check, 0);
        EXPECT_EQ(result.line, line + 1);
        EXPECT_EQ(err.lines(), std::vector<std::string>{
                                   "Error reading stats: line " + std::to_string(line + 1)
                                   + " is longer than 4096 characters."});
        EXPECT_LE(endless.taken, 2u * 4096u);
        expectIdentity(t);
    }

    // The widest bin line a saved correction can hold.
    TdcCorrection wide;
    wide.reset();
    TdcChannel &ch = wide.channels[0];
    ch.position[1] = 1.7e308;
    ch.size[1] = -1.7e308;
    ch.factors[1][0] = TdcFactor{1.7e308, -1.7e308, 1.7e308};
    const std::string text = savedText(wide);
    const std::vector<std::string> lines = splitLines(text);
    EXPECT_GT(lines[4].size(), 1500u);
    TdcCorrection back;
    CerrCapture err;
    std::istringstream in(text);
    EXPECT_TRUE(back.load(in).ok);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(back.channels[0].position[1], 1.7e308);
}

// A failure names the line it was found on, counted from 1.
TEST(TdcText, LoadFailureNamesItsLine)
{
    TdcCorrection identity;
    identity.reset();
    const std::vector<std::string> base = savedLines(identity);
    struct Case {
        std::size_t index;   // 0-based line replaced
        std::string text;
        int check;
    };
    const std::vector<Case> cases = {
        {0, "Segments:;1", 1},
        {144, "TDC:;1;Input bin count;2147483647;Output bin count;140;", 1},
        {150, "1;2;3", 2},
        {200, "17.857;17.857;1;1;1.000;00000000000;", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<std::string> lines = base;
        lines[c.index] = c.text;
        TdcCorrection t;
        CerrCapture err;
        std::istringstream in(joinLines(lines));
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.check, c.check);
        EXPECT_EQ(result.line, c.index + 1);
    }
    // A whole file reads as ok.
    TdcCorrection t;
    std::istringstream in(joinLines(base));
    const TdcCorrection::LoadResult result = t.load(in);
    EXPECT_TRUE(result.ok);
}

namespace {

// A per-pixel correction text of `binsPerChannel` one-commit bins in each of
// its 256 channels, made up line by line as it is read, so that the test
// holds none of it; it counts the lines served.
class PerPixelText : public std::streambuf {
public:
    // The header declares headerBins per channel (binsPerChannel when 0).
    explicit PerPixelText(std::size_t binsPerChannel, std::size_t headerBins = 0)
        : bins(binsPerChannel), headerBins(headerBins ? headerBins : binsPerChannel)
    {
    }
    std::size_t served = 0;

protected:
    int_type underflow() override
    {
        if (!nextLine())
            return traits_type::eof();
        ++served;
        setg(line.data(), line.data(), line.data() + line.size());
        return traits_type::to_int_type(line[0]);
    }

private:
    bool nextLine()
    {
        const std::string n = std::to_string(bins);
        if (step == 0) {
            const std::string h = std::to_string(headerBins);
            line = "Segments:;1;Input:;" + h + ";Output:;" + h + ";1\n";
        } else {
            const std::size_t perChannel = bins + 3;
            const std::size_t channel = (step - 1) / perChannel;
            const std::size_t at = (step - 1) % perChannel;
            if (channel == 256)
                return false;
            if (at == 0)
                line = "TDC:;" + std::to_string(channel) + ";Input bin count;" + n
                       + ";Output bin count;" + n + ";\n";
            else if (at == 1)
                line = "Position [ps];Size [ps];First bin;Commit count;Factors;Code;\n";
            else if (at < perChannel - 1)
                line = "1.000;1.000;" + std::to_string(at - 2) + ";1;1.000,0.000,0.000;00000000000;\n";
            else
                line = "0-0-0-0-0-0-0-0-0-0-0-0-0;;;;;;\n";
        }
        ++step;
        return true;
    }

    std::size_t bins;
    std::size_t headerBins;
    std::size_t step = 0;
    std::string line;
};

}  // namespace

// No correction the FPGA can take holds more than 196608 input bins in all
// its channels together: a file whose header announces more is refused at
// the header, saying how many it holds; one whose channel lines announce
// more than the header is refused at the channel line that goes beyond,
// before that channel's bins are read, and what was read before it is
// dropped. A file of exactly that many still loads.
TEST(TdcText, BinsInAllChannelsAreBounded)
{
    {
        PerPixelText text(1024);   // 256 x 1024 bins
        std::istream in(&text);
        TdcCorrection t;
        CerrCapture err;
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.check, 1);
        EXPECT_EQ(result.line, 1u);
        EXPECT_EQ(result.binsFound, 262144u);
        EXPECT_EQ(err.lines(), std::vector<std::string>{"Error reading stats 1."});
        expectIdentity(t);
        EXPECT_EQ(text.served, 1u);
    }
    {
        // The header says 768 per channel, the channels say 1024: beyond
        // from channel 192 on.
        PerPixelText text(1024, 768);
        std::istream in(&text);
        TdcCorrection t;
        CerrCapture err;
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.check, 1);
        EXPECT_EQ(result.line, 1u + 192u * 1027u + 1u);
        EXPECT_EQ(result.binsFound, 193u * 1024u);
        EXPECT_EQ(err.lines(), std::vector<std::string>{"Error reading stats 1."});
        expectIdentity(t);
        // The header, 192 whole channels and the refused channel line: not
        // a line of the 64 channels after it.
        EXPECT_EQ(text.served, result.line);
    }
    {
        PerPixelText text(768);    // 256 x 768 = 196608 bins
        std::istream in(&text);
        TdcCorrection t;
        CerrCapture err;
        const TdcCorrection::LoadResult result = t.load(in);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.binsFound, 0u);
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(t.perPixel);
        EXPECT_EQ(t.channels.size(), 256u);
        EXPECT_EQ(t.channels[255].position.size(), 768u);
    }
}
