/*
 * Writes the registry values a driver test needs and runs rctl against them as a child process.
 * The constructor stores its values first, so a DriverEnvironment has to exist before StartRctl.
 * LineContaining consumes the child's output, so each call continues where the last one stopped.
 */
#include "tools/rctl_driver_env.h"

#include "platform/registry/registry.h"
#include "receiver/settings.h"

#include <gtest/gtest.h>

namespace irrtest {

namespace {

// ASSERT_EQ returns from this void helper only: if the key can't be created, the value isn't
// written but the constructor goes on.
void StoreText(const std::string &keyPath, const std::string &name, const std::string &text)
{
    platform::RegKey root = platform::RegKey::Root(platform::RegRoot::LocalMachine);
    platform::RegKey key;
    ASSERT_EQ(platform::CreateRegKey(root, keyPath, &key), platform::RegStatus::Ok);
    EXPECT_EQ(platform::SetRegString(key, name, text), platform::RegStatus::Ok);
    platform::CloseRegKey(&key);
}

} // namespace

DriverEnvironment::DriverEnvironment()
{
    EXPECT_TRUE(line_.IsOpen());
    StoreText("System\\SerialPorts", "COM1", line_.peerPath());
    StoreText(std::string(pembrix::DriverKey) + "\\Platform", "PointerBackend", "recorder");
}

std::unique_ptr<ChildProcess> StartRctl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {RCTL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::Start(argv);
}

std::optional<std::string> LineContaining(ChildProcess &child, const std::string &part,
                                          std::vector<std::string> *seen,
                                          std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Unmatched lines don't extend the wait: 12 s into a 30 s limit, the next read gets 18 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<std::string> line = child.ReadLine(left);
        if (!line)
            return std::nullopt;
        // Stored before the match test, so a matching line ends up last in `seen`.
        if (seen != nullptr)
            seen->push_back(*line);
        if (line->find(part) != std::string::npos)
            return line;
    }
    return std::nullopt;
}

} // namespace irrtest
