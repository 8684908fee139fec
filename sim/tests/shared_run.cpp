// Linked to the system's libusb, run with the simulator's libusb-1.0.so.0
// first on the library path, as scripts/simulate runs the programs. Proves
// that the shared build stands in for libusb: it opens the simulated FX3,
// writes a block to the loopback target, reads the answer back, queries the
// board status and, after libusb_exit, finds the block in the trace file.
//   test_sim_shared_run TRACEFILE      the run above
//   test_sim_shared_run --unknown-knob an unknown CAMSIM_ name fails libusb_init
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int fail(const char* what, int rc = 0)
{
    std::fprintf(stderr, "FAIL: %s (%d %s)\n", what, rc, libusb_error_name(rc));
    return 1;
}

int unknownKnob()
{
    setenv("CAMSIM_NO_SUCH_KNOB", "1", 1);
    const int rc = libusb_init(nullptr);
    if (rc != LIBUSB_ERROR_INVALID_PARAM)
        return fail("libusb_init accepted an unknown CAMSIM_ name", rc);
    return 0;
}

void LIBUSB_CALL markDone(libusb_transfer* t)
{
    *static_cast<int*>(t->user_data) = 1;
}

// One asynchronous transfer, waited for the way the link waits.
int transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data, int length, int& actual)
{
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t)
        return LIBUSB_ERROR_NO_MEM;
    int done = 0;
    libusb_fill_bulk_transfer(t, h, endpoint, data, length, markDone, &done, 2000);
    int rc = libusb_submit_transfer(t);
    while (rc == 0 && !done)
        rc = libusb_handle_events_completed(nullptr, &done);
    actual = t->actual_length;
    if (rc == 0 && t->status != LIBUSB_TRANSFER_COMPLETED)
        rc = LIBUSB_ERROR_IO;
    libusb_free_transfer(t);
    return rc;
}

int run(const std::string& traceFile)
{
    setenv("CAMSIM_LOOPBACK_TARGET", "112", 1);
    setenv("CAMSIM_CLOCK", "virtual", 1);
    setenv("CAMSIM_TRACE", traceFile.c_str(), 1);
    std::remove(traceFile.c_str());

    int rc = libusb_init(nullptr);
    if (rc != 0)
        return fail("libusb_init", rc);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(nullptr, 0x04B4, 0x00F1);
    if (!h)
        return fail("no device 04b4:00f1: not running on the simulated board");
    if ((rc = libusb_claim_interface(h, 0)) != 0)
        return fail("claim", rc);
    if ((rc = libusb_get_max_packet_size(libusb_get_device(h), 0x81)) != 512)
        return fail("IN packet size", rc);

    unsigned char block[] = {2, 0, 0, 0x70, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0xAD, 0xDE};
    int actual = 0;
    if ((rc = transfer(h, 0x01, block, sizeof block, actual)) != 0 || actual != int(sizeof block))
        return fail("bulk OUT", rc);
    unsigned char answer[512] = {};
    if ((rc = transfer(h, 0x81, answer, sizeof answer, actual)) != 0)
        return fail("bulk IN", rc);
    if (actual != 8 || std::memcmp(answer, block + 4, 8) != 0)
        return fail("the answer is not the block's value words", actual);

    unsigned char status[12];
    if ((rc = libusb_control_transfer(h, 0xC0, 19, 0, 0, status, sizeof status, 2000)) != 12)
        return fail("status request", rc);

    libusb_release_interface(h, 0);
    libusb_close(h);
    libusb_exit(nullptr);

    std::ifstream in(traceFile);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() != "BLOCK 112: 70000002 11223344 deadbeef\nCTRL c0 13 0000 0000 12\n") {
        std::fprintf(stderr, "trace file holds:\n%s", text.str().c_str());
        return fail("trace file");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--unknown-knob") == 0)
        return unknownKnob();
    if (argc != 2)
        return fail("usage: test_sim_shared_run TRACEFILE | --unknown-knob");
    return run(argv[1]);
}
