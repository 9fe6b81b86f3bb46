// SPDX-License-Identifier: MIT
// Kills at any moment: client processes open and close the driver over and over while a killer
// sends SIGKILL at random moments, often to the process running the receiver (so that kills land
// inside starts, stops, hand-overs and takeovers). After each kill the clients are paused and
// the shared state checked: once the next operation has repaired the table (the check runs that
// repair), the slots hold exactly the windows of the live clients that are open, the open count
// is their number, and the receiver runs, in one of those clients, exactly when there is one.
// At the end every live client receives a key. Bounded in time (IRR_KILL_MATRIX_SECONDS, 40 by
// default); prints how many kills it made.
#include "platform/shared/shared_section.h"
#include "receiver/driver/client_table.h"
#include "receiver/driver/shared_data.h"
#include "tests/support/child_process.h"
#include "tests/support/driver_environment.h"
#include "tools/simulator/simulated_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using irrtest::ChildProcess;

constexpr int kClients = 4;

// One client process with its window.
struct Client {
    std::unique_ptr<ChildProcess> process;
    uint32_t window = 0;
    bool open = false; // as it said when last paused
};

class KillMatrix : public ::testing::Test {
protected:
    Client Start()
    {
        Client client;
        client.process = ChildProcess::Start({DRIVER_CLIENT});
        if (!client.process)
            return client;
        const std::string first = client.process->ReadLine(10s).value_or("");
        if (first.rfind("window ", 0) == 0 && client.process->WaitForLine("ready", 10s))
            client.window = static_cast<uint32_t>(std::stoul(first.substr(7)));
        return client;
    }

    void Loop(Client &client) { client.process->WriteLine("loop " + std::to_string(random_())); }

    // Ends the loop of every client and notes which have the driver open.
    bool PauseAll()
    {
        for (Client &client : clients_)
            client.process->WriteLine("pause");
        for (Client &client : clients_) {
            const std::string answer = client.process->ReadLine(10s).value_or("");
            if (answer != "paused open" && answer != "paused closed")
                return false;
            client.open = answer == "paused open";
        }
        return true;
    }

    // What the state should be, and a description of what it is when it is not.
    std::string Violation()
    {
        pembrix::PembrixShared &s = *shared_;
        std::multiset<uint32_t> expected;
        std::vector<int32_t> openPids;
        for (const Client &client : clients_) {
            if (client.open) {
                expected.insert(client.window);
                openPids.push_back(client.process->Pid());
            }
        }
        platform::RobustLock lock(s.lock);
        // What the next open or close does first.
        pembrix::RepairClientTable(s);
        std::multiset<uint32_t> slots;
        for (const auto &slot : s.ClientTable) {
            if (slot.load() != 0)
                slots.insert(slot.load());
        }
        std::string problems;
        if (slots != expected)
            problems += "the table holds " + std::to_string(slots.size()) + " windows, " +
                        std::to_string(expected.size()) + " clients are open; ";
        if (s.OpenCount.load() != static_cast<int32_t>(slots.size()))
            problems += "open count " + std::to_string(s.OpenCount.load()) + "; ";
        const int32_t owner = s.ReceiverOwner.load();
        const bool runs = owner != 0 && s.runLock.IsHeld() && s.ReceiverWaiting.load() == 0;
        if (expected.empty() && (owner != 0 || s.runLock.IsHeld()))
            problems += "a receiver runs (owner " + std::to_string(owner) + ") for nobody; ";
        if (!expected.empty() &&
            (!runs || std::find(openPids.begin(), openPids.end(), owner) == openPids.end()))
            problems +=
                "no receiver runs in an open client (owner " + std::to_string(owner) + "); ";
        return problems;
    }

    // Gives a takeover or a stop in progress its time (well above a second), then reports.
    std::string SettledViolation()
    {
        std::string problems;
        const auto limit = Clock::now() + 3s;
        do {
            problems = Violation();
            if (problems.empty())
                return problems;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < limit);
        return problems;
    }

    irrtest::DriverEnvironment env_;
    platform::SharedData<pembrix::PembrixShared> shared_ =
        platform::SharedData<pembrix::PembrixShared>::Attach("pembrix");
    std::mt19937 random_{20240615};
    std::vector<Client> clients_;
};

TEST_F(KillMatrix, EveryKillIsRepairedAndKeysReachEveryLiveClient)
{
    ASSERT_TRUE(shared_);
    const char *limitText = std::getenv("IRR_KILL_MATRIX_SECONDS");
    const auto duration = std::chrono::seconds(limitText ? std::atoi(limitText) : 40);
    for (int i = 0; i < kClients; ++i) {
        clients_.push_back(Start());
        ASSERT_NE(clients_.back().window, 0u);
        Loop(clients_.back());
    }

    std::map<std::string, int> kills; // by what the victim was doing, as far as can be seen
    int total = 0;
    const auto kill = [&](size_t victim) {
        const int32_t owner = shared_->ReceiverOwner.load();
        const bool isOwner = clients_[victim].process->Pid() == owner;
        clients_[victim].process->Kill(SIGKILL);
        clients_[victim].process->Wait();
        ++total;
        ++kills[isOwner      ? "the receiver's owner"
                : owner == 0 ? "while no receiver was named (a start or takeover)"
                             : "another client"];
        clients_[victim] = Start();
        return clients_[victim].window != 0;
    };
    const auto owning = [&]() -> std::optional<size_t> {
        const int32_t owner = shared_->ReceiverOwner.load();
        for (size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i].process->Pid() == owner)
                return i;
        }
        return std::nullopt;
    };

    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        if (random_() % 3 != 0) {
            // Busy: the clients open and close while a random one, often the receiver's
            // owner, is killed at a random moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 120));
            const std::optional<size_t> owner = owning();
            ASSERT_TRUE(kill(owner && random_() % 2 == 0 ? *owner : random_() % clients_.size()));
            ASSERT_TRUE(PauseAll());
        } else {
            // Quiet: nothing but the kernel's wake-ups moves the receiver. The owner is killed
            // or closes (handing the receiver on), then the one that takes over is killed, a
            // random moment later (maybe in the middle of its takeover).
            ASSERT_TRUE(PauseAll());
            for (int round = 0; round < 2; ++round) {
                const std::optional<size_t> owner = owning();
                if (!owner)
                    break;
                if (round == 0 && random_() % 2 == 0) {
                    clients_[*owner].process->WriteLine("close");
                    ASSERT_EQ(clients_[*owner].process->ReadLine(10s).value_or(""), "closed 0");
                } else {
                    ASSERT_TRUE(kill(*owner));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 40));
            }
            ASSERT_TRUE(PauseAll()); // the new processes too, never started looping
        }
        const std::string problems = SettledViolation();
        ASSERT_EQ(problems, "") << "after kill " << total;
        for (Client &client : clients_)
            Loop(client);
    }

    // The remote still works for everyone alive.
    ASSERT_TRUE(PauseAll());
    for (Client &client : clients_) {
        if (!client.open) {
            client.process->WriteLine("open");
            ASSERT_EQ(client.process->ReadLine(10s).value_or(""), "open 0");
        }
    }
    {
        simulator::SimulatedReceiver sim(env_.line());
        sim.PressKey(0x05, 100ms);
    }
    for (Client &client : clients_)
        EXPECT_EQ(client.process->ReadLine(10s).value_or("-"), "scancode 0000 8005");

    std::printf("kill matrix: %d kills in %lld s", total, static_cast<long long>(duration.count()));
    for (const auto &[what, count] : kills)
        std::printf("; %d of %s", count, what.c_str());
    std::printf("\n");
    EXPECT_GT(total, 0);
}

} // namespace
