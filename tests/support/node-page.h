// SPDX-License-Identifier: GPL-3.0-or-later
// A browser host for tests whose document is a Node.js context: the bridge's stub scripts run in
// new documents with a window.external shim of the tests' own, posted messages come back through
// OnMessage, and every script the bridge evaluates runs in the same document. POSIX only (it
// starts node as a child process).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/webview-test-support.h"

extern char** environ;

namespace vkxtest {

// The page side of window.external as a browser host installs it before any stub.
inline constexpr const char* kExternalShim = "window.external = { invoke: function(text) { __post(text); } };";

class NodePage {
public:
    NodePage() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(VKX_NODE_EXECUTABLE), const_cast<char*>(VKX_PAGE_DRIVER), nullptr};
        const int spawned = posix_spawn(&pid, VKX_NODE_EXECUTABLE, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) {
            pid = -1;
            close(toChild[1]);
            close(fromChild[0]);
            return;
        }
        input = fdopen(toChild[1], "w");
        output = fdopen(fromChild[0], "r");
    }
    ~NodePage() {
        if (input) fclose(input);
        if (output) fclose(output);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    bool running() const { return input != nullptr && output != nullptr; }

    // Sends one command and returns the driver's output lines up to its "done".
    std::vector<json> command(const json& command) {
        std::vector<json> events;
        const std::string line = command.dump() + "\n";
        if (fwrite(line.data(), 1, line.size(), input) != line.size() || fflush(input) != 0) {
            ADD_FAILURE() << "node does not take input";
            return events;
        }
        std::string text;
        for (int c; (c = fgetc(output)) != EOF;) {
            if (c != '\n') {
                text += static_cast<char>(c);
                continue;
            }
            json event = json::parse(text);
            text.clear();
            if (event.contains("done")) return events;
            events.push_back(std::move(event));
        }
        ADD_FAILURE() << "node ended early";
        return events;
    }

private:
    pid_t pid = -1;
    FILE* input = nullptr;
    FILE* output = nullptr;
};

// A browser host whose document is a Node.js context: stubs run in new documents, evaluated
// scripts run in the current one, and the page's posted messages come back through OnMessage.
class NodeWebview : public RecordingWebview {
public:
    std::vector<json> posted;
    std::vector<json> reports;
    std::vector<std::string> errors;

    NodeWebview() {
        onEval = [this](const std::string& script) { pendingScripts.push_back(script); };
    }

    void newDocument() {
        std::vector<std::string> scripts{kExternalShim};
        scripts.insert(scripts.end(), initScripts.begin(), initScripts.end());
        take(node.command({{"document", scripts}}));
        pump();
    }
    void run(const std::string& script) {
        take(node.command({{"eval", script}}));
        pump();
    }
    // Evaluates whatever the bridge handed over outside a page call (parameter notifications).
    void pump() {
        while (!pendingScripts.empty() || !pendingMessages.empty()) {
            if (!pendingScripts.empty()) {
                const std::string script = pendingScripts.front();
                pendingScripts.pop_front();
                take(node.command({{"eval", script}}));
            } else {
                const std::string message = pendingMessages.front();
                pendingMessages.pop_front();
                OnMessage(message);
            }
        }
    }
    bool running() const { return node.running(); }

private:
    void take(const std::vector<json>& events) {
        for (const json& event : events) {
            if (event.contains("posted")) {
                const std::string text = event["posted"].get<std::string>();
                posted.push_back(json::parse(text));
                pendingMessages.push_back(text);
            } else if (event.contains("report")) {
                reports.push_back(event["report"]);
            } else {
                errors.push_back(event["error"].get<std::string>());
            }
        }
    }

    NodePage node;
    std::deque<std::string> pendingScripts;
    std::deque<std::string> pendingMessages;
};

}  // namespace vkxtest
