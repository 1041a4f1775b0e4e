// The bus addresses the engine's D-Bus proxy would mount: a socket whose folder
// is gone is found in any entry of the list, escaped or not; what the proxy
// mounts nothing for (abstract sockets, TCP, other keys) is never in the way.

#include "shell/sandbox.hpp"

#include "data/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using vlm::shell::missing_socket_folder;
using vlm::test::TempDir;

TEST(MissingSocketFolder, FindsTheFirstFolderThatIsGone) {
    TempDir dir;
    std::filesystem::create_directory(dir / "with space");
    const std::string here = dir.path().string();
    const std::string gone = (dir / "gone").string();
    struct Case {
        std::string address;
        std::optional<std::string> missing;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"unix:path=" + here + "/bus", std::nullopt},
        {"unix:path=" + here + "/bus,guid=0123456789abcdef", std::nullopt},
        {"unix:path=" + gone + "/bus", gone},
        {"unix:guid=01,path=" + gone + "/bus", gone},
        // Every entry of the list, whichever the engine's proxy takes.
        {"unix:path=" + here + "/bus;unix:path=" + gone + "/bus", gone},
        {"tcp:host=localhost,port=1;unix:path=" + gone + "/bus", gone},
        // Values are %-escaped.
        {"unix:path=" + here + "/with%20space/bus", std::nullopt},
        {"unix:path=" + here + "/not%20there/bus", here + "/not there"},
        // Nothing to mount.
        {"unix:abstract=/tmp/dbus-gone", std::nullopt},
        {"unix:tmpdir=" + gone, std::nullopt},
        {"tcp:host=localhost,port=1", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(missing_socket_folder(c.address), c.missing) << c.address;
}

} // namespace
