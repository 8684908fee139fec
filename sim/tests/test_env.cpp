// The CAMSIM_* settings of the shared library, parsed as a function.
#include <gtest/gtest.h>

#include "simenv.h"

using sim::Program;
using sim::SimEnvironment;

namespace {

// Wraps parseSimSettings so cases can be written as brace lists; it returns false and fills error
// when a setting is rejected.
bool parse(const std::vector<sim::Setting>& settings, SimEnvironment& env, std::string& error)
{
    return sim::parseSimSettings(settings, env, error);
}

}  // namespace

TEST(SimEnv, ValuesParseIntoTheirKnobs)
{
    SimEnvironment env;
    std::string error;
    // Values come in several forms: decimal, hexadecimal with 0x, a libusb error name that becomes
    // its code (LIBUSB_ERROR_BUSY is -6), a plain negative code, words such as tessiva2 and
    // virtual, and a path kept as text.
    ASSERT_TRUE(parse({{"CAMSIM_DEVICE", "0"},
                       {"CAMSIM_IN_MAX_PACKET", "1024"},
                       {"CAMSIM_SEED", "4294967295"},
                       {"CAMSIM_PROGRAM", "tessiva2"},
                       {"CAMSIM_TIMESTAMP", "0x26120100"},
                       {"CAMSIM_CLAIM_ERROR", "LIBUSB_ERROR_BUSY"},
                       {"CAMSIM_RELEASE_ERROR", "-4"},
                       {"CAMSIM_SUBMIT_FAIL_AT", "7"},
                       {"CAMSIM_OUT_ACCEPT_BYTES", "-1"},
                       {"CAMSIM_IN_TIMEOUT_AFTER_BYTES", "40"},
                       {"CAMSIM_STALL_IN", "1"},
                       {"CAMSIM_CLOCK", "virtual"},
                       {"CAMSIM_LOOPBACK_TARGET", "112"},
                       {"CAMSIM_TRACE", "/tmp/trace.txt"}},
                      env, error))
        << error;
    const sim::SimConfig& c = env.config;
    // CAMSIM_DEVICE set to 0 clears devicePresent.
    EXPECT_FALSE(c.devicePresent);
    EXPECT_EQ(c.inMaxPacket, 1024);
    // 4294967295 is the largest 32-bit value and is accepted; one more is rejected below.
    EXPECT_EQ(c.seed, 4294967295u);
    EXPECT_EQ(c.program, Program::Tessiva2);
    EXPECT_EQ(c.firmwareTimestamp, 0x26120100u);
    EXPECT_EQ(c.claimError, -6);
    EXPECT_EQ(c.releaseError, -4);
    EXPECT_EQ(c.submitFailAt, 7);
    EXPECT_EQ(c.outAcceptBytes, -1);
    EXPECT_EQ(c.inTimeoutAfterBytes, 40);
    EXPECT_TRUE(c.stallIn);
    EXPECT_EQ(c.clockMode, sim::SimClock::Virtual);
    EXPECT_EQ(c.loopbackTarget, 112);
    EXPECT_EQ(env.traceFile, "/tmp/trace.txt");
}

TEST(SimEnv, EveryDocumentedKnobIsKnown)
{
    const std::vector<sim::Setting> all = {
        {"CAMSIM_DEVICE", "1"}, {"CAMSIM_IN_MAX_PACKET", "512"}, {"CAMSIM_OUT_MAX_PACKET", "64"},
        {"CAMSIM_KERNEL_DRIVER", "0"}, {"CAMSIM_KERNEL_DRIVER_UNSUPPORTED", "1"},
        {"CAMSIM_PROGRAM", "auto"}, {"CAMSIM_SEED", "7"}, {"CAMSIM_INIT_ERROR", "0"},
        {"CAMSIM_RESET_DEVICE_ERROR", "-1"}, {"CAMSIM_KERNEL_QUERY_ERROR", "-1"},
        {"CAMSIM_SET_CONFIG_ERROR", "-1"}, {"CAMSIM_CLAIM_ERROR", "-1"},
        {"CAMSIM_MAX_PACKET_IN_ERROR", "-1"}, {"CAMSIM_MAX_PACKET_OUT_ERROR", "-1"},
        {"CAMSIM_RELEASE_ERROR", "-1"}, {"CAMSIM_ALLOC_FAIL_AT", "1"}, {"CAMSIM_SUBMIT_FAIL_AT", "1"},
        {"CAMSIM_SUBMIT_ERROR", "-1"}, {"CAMSIM_EVENTS_FAIL_AT", "1"}, {"CAMSIM_EVENTS_ERROR", "-1"},
        {"CAMSIM_EVENTS_KEEP_FAILING", "1"}, {"CAMSIM_CANCEL_DELAY_MS", "500"},
        {"CAMSIM_EVENTS_INTERRUPTED_AT", "2"}, {"CAMSIM_EVENTS_INTERRUPTED_CALLS", "3"},
        {"CAMSIM_LOST_DEVICE_AFTER_BYTES", "1000"}, {"CAMSIM_SURPLUS_AT", "2"},
        {"CAMSIM_STALL_IN", "0"}, {"CAMSIM_STALL_OUT", "0"}, {"CAMSIM_LOST_DEVICE", "0"},
        {"CAMSIM_OUT_ACCEPT_BYTES", "100"}, {"CAMSIM_IN_TIMEOUT_AFTER_BYTES", "100"},
        {"CAMSIM_SURPLUS_IN_BYTES", "4"}, {"CAMSIM_FLASH_BUSY", "1"},
        {"CAMSIM_FLASH_ERASE_BUSY_READS", "40"}, {"CAMSIM_FLASH_ERASE_FAILS", "1"},
        {"CAMSIM_FLASH_PROGRAM_FAILS_AT", "2"},
        {"CAMSIM_LATE_ANSWER_AT", "3"}, {"CAMSIM_LATE_ANSWER_MS", "2100"},
        {"CAMSIM_FLASH_CORRUPT_AT", "256"}, {"CAMSIM_FLASH_CORRUPT_BYTES", "4"}, {"CAMSIM_ZERO_LATENCY", "0"},
        {"CAMSIM_LATENCY_MS", "3"}, {"CAMSIM_TIMESTAMP", "1"}, {"CAMSIM_CLOCK", "wall"},
        {"CAMSIM_LOOPBACK_TARGET", "-1"}, {"CAMSIM_TRACE", "t.txt"},
    };
    // Each setting is parsed alone into a fresh environment, so a failure points at the one knob
    // the parser does not know or rejects.
    for (const auto& s : all) {
        SimEnvironment env;
        std::string error;
        EXPECT_TRUE(parse({s}, env, error)) << error;
    }
}

TEST(SimEnv, UnknownNamesAndBadValuesFailNamingThem)
{
    struct Case {
        sim::Setting setting;
        const char* error;
    };
    // Rejected values include misspelled names, non-numbers, a seed past 32 bits, empty strings,
    // trailing junk, a packet size of 100, an unknown program, a positive error code and a
    // transfer status name where a libusb error is expected.
    const Case cases[] = {
        {{"CAMSIM_SEEED", "1"}, "camsim: unknown setting CAMSIM_SEEED"},
        {{"CAMSIM_SEED", "abc"}, "camsim: bad value for CAMSIM_SEED: \"abc\""},
        {{"CAMSIM_SEED", "4294967296"}, "camsim: bad value for CAMSIM_SEED: \"4294967296\""},
        {{"CAMSIM_SEED", ""}, "camsim: bad value for CAMSIM_SEED: \"\""},
        {{"CAMSIM_SEED", "12x"}, "camsim: bad value for CAMSIM_SEED: \"12x\""},
        {{"CAMSIM_DEVICE", "yes"}, "camsim: bad value for CAMSIM_DEVICE: \"yes\""},
        {{"CAMSIM_IN_MAX_PACKET", "100"}, "camsim: bad value for CAMSIM_IN_MAX_PACKET: \"100\""},
        {{"CAMSIM_PROGRAM", "Tessiva3"}, "camsim: bad value for CAMSIM_PROGRAM: \"Tessiva3\""},
        {{"CAMSIM_CLAIM_ERROR", "5"}, "camsim: bad value for CAMSIM_CLAIM_ERROR: \"5\""},
        {{"CAMSIM_CLAIM_ERROR", "LIBUSB_TRANSFER_STALL"},
         "camsim: bad value for CAMSIM_CLAIM_ERROR: \"LIBUSB_TRANSFER_STALL\""},
        {{"CAMSIM_LOOPBACK_TARGET", "256"}, "camsim: bad value for CAMSIM_LOOPBACK_TARGET: \"256\""},
        {{"CAMSIM_CLOCK", "fast"}, "camsim: bad value for CAMSIM_CLOCK: \"fast\""},
        // Addresses stop at the flash's end.
        {{"CAMSIM_FLASH_CORRUPT_AT", "16777216"},
         "camsim: bad value for CAMSIM_FLASH_CORRUPT_AT: \"16777216\""},
        {{"CAMSIM_TRACE", ""}, "camsim: bad value for CAMSIM_TRACE: \"\""},
    };
    for (const Case& c : cases) {
        SimEnvironment env;
        std::string error;
        // A valid CAMSIM_SEED comes first, so each case also shows that a good setting before a
        // bad one does not hide the error, and the message names the bad setting with its value in
        // quotes.
        EXPECT_FALSE(parse({{"CAMSIM_SEED", "3"}, c.setting}, env, error)) << c.setting.first;
        EXPECT_EQ(error, c.error);
    }
}

TEST(SimEnv, OtherVariablesAreNotTheSimulators)
{
    SimEnvironment env;
    std::string error;
    // Names outside the CAMSIM_ family, even CAMSIMX with the prefix but no underscore, are
    // ignored and leave the seed at its default.
    EXPECT_TRUE(parse({{"HOME", "/root"}, {"CAMSIMX", "1"}, {"LIBUSB_DEBUG", "4"}}, env, error));
    EXPECT_EQ(env.config.seed, sim::SimConfig().seed);
}

TEST(SimEnv, ProgramFollowsTheExecutableName)
{
    EXPECT_EQ(sim::programFromExecutable("/work/build/bin/Tessiva"), Program::Tessiva);
    EXPECT_EQ(sim::programFromExecutable("/work/build/bin/Tessiva2"), Program::Tessiva2);
    EXPECT_EQ(sim::programFromExecutable("Quorrel"), Program::Quorrel);
    // The match is on the executable's own file name and is case-sensitive: lower-case tessiva and
    // a Tessiva directory both give Auto.
    EXPECT_EQ(sim::programFromExecutable("/usr/bin/tessiva"), Program::Auto);
    EXPECT_EQ(sim::programFromExecutable("/opt/Tessiva/test_sim_env"), Program::Auto);
}
