// The host as a process with the runtime's test plugin, whose endpoints make the plugin
// subscribe, fetch, call outside URLs, publish, post telemetry and log: every host function
// is reached through real HTTP.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/host/host_process.h"

namespace devhosttest {
namespace {

constexpr char kReceived[] = "/tev-test-plugin/v1/received";

// A resources file for one test, removed with it.
class ResourcesFile {
 public:
  explicit ResourcesFile(const json& resources) {
    char name[] = "/tmp/devhost-resources-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_) << resources.dump();
  }
  ~ResourcesFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class DevHostProcess : public ::testing::Test {
 protected:
  bool startWithTestPlugin(const json& resources, std::vector<std::string> extra = {}) {
    resources_ = std::make_unique<ResourcesFile>(resources);
    std::vector<std::string> arguments = {"--plugin",      testPluginLibrary(), "--catalogue",
                                          catalogueFile(), "--resources",       resources_->path()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return host_.start(arguments);
  }

  json received() const { return host_.get(kReceived).value; }

  HostProcess host_;
  std::unique_ptr<ResourcesFile> resources_;
};

TEST_F(DevHostProcess, HelpAndBadOptions) {
  HostProcess help;
  EXPECT_FALSE(help.start({"--help"}));
  EXPECT_EQ(help.waitForExit(), 0);
  for (const char* option : {"--plugin", "--port", "--store-url", "--resources", "--verbosity",
                             "--timeout-ms", "/devhost/v1/resources"}) {
    EXPECT_NE(help.output().find(option), std::string::npos) << option;
  }
  HostProcess bad;
  EXPECT_FALSE(bad.start({"--port", "70000"}));
  EXPECT_EQ(bad.waitForExit(), 2);
  EXPECT_NE(bad.output().find("option --port takes a whole number from 0 to 65535"),
            std::string::npos)
      << bad.output();
  HostProcess missing;
  EXPECT_FALSE(missing.start({"--plugin", "/nonexistent/tev-nothing.so"}));
  EXPECT_EQ(missing.waitForExit(), 1);
  EXPECT_NE(missing.output().find("cannot load /nonexistent/tev-nothing.so"), std::string::npos)
      << missing.output();
}

TEST_F(DevHostProcess, ResourceChangesReachThePluginsHandlers) {
  ASSERT_TRUE(startWithTestPlugin({{"/tev-test/v1/settings", {{"mode", "slow"}, {"level", 2}}}}))
      << host_.output();
  // Start observed the settings and fetched them through a local request.
  json events = received();
  ASSERT_EQ(events.size(), 1u) << events;
  EXPECT_EQ(events[0]["data"], json::parse(R"({"mode":"slow","level":2})"));
  EXPECT_EQ(events[0]["eventType"], 0);

  const Answer update =
      host_.put("/devhost/v1/resources/tev-test/v1/settings", R"({"mode":"fast","level":3})");
  EXPECT_EQ(update.status, 200);
  EXPECT_EQ(update.value["eventName"], "OnJsonApiEvent_tev-test_v1_settings");
  EXPECT_EQ(update.value["handlers"], 1);
  const Answer created = host_.put("/devhost/v1/resources/tev-test/v1/items/a", R"({"n":1})");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.value["eventType"], "Create");
  EXPECT_EQ(host_.del("/devhost/v1/resources/tev-test/v1/settings").status, 200);
  EXPECT_EQ(host_.del("/devhost/v1/resources/tev-test/v1/settings").status, 404);

  events = received();
  ASSERT_EQ(events.size(), 4u) << events;
  EXPECT_EQ(events[1]["eventType"], 1);
  EXPECT_EQ(events[1]["data"]["mode"], "fast");
  EXPECT_EQ(events[2]["source"], "items");  // through the plugin's path pattern
  EXPECT_EQ(events[2]["uri"], "/tev-test/v1/items/a");
  EXPECT_EQ(events[3]["eventType"], 2);
  // Resources are also readable on the local API itself.
  EXPECT_EQ(host_.get("/tev-test/v1/items/a").value, json::parse(R"({"n":1})"));
  EXPECT_EQ(host_.get("/devhost/v1/resources").value.size(), 1u);
}

TEST_F(DevHostProcess, LocalRequestsReachResourcesStreamsAndThePluginsOwnEndpoints) {
  const std::string big(100000, 'x');
  ASSERT_TRUE(startWithTestPlugin({{"/tev-test/v1/big", {{"text", big}}}})) << host_.output();
  const Answer fetched = host_.post("/tev-test-plugin/v1/fetch", R"({"path":"/tev-test/v1/big"})");
  ASSERT_EQ(fetched.status, 200) << fetched.body;
  EXPECT_EQ(fetched.value["failed"], false) << fetched.value["message"];
  EXPECT_EQ(fetched.value["value"]["text"], big);
  const json counters = host_.get("/devhost/v1/status").value["counters"];
  EXPECT_GE(counters["streamedAnswers"], 1);
  EXPECT_GE(counters["streamReads"], 25);  // 100 kB in pieces of at most 4096 bytes
  EXPECT_GE(counters["yields"], 1);        // after each short piece with more to follow
  EXPECT_EQ(counters["waitsBegun"], counters["waitsEnded"]);

  // The plugin may call its own endpoints: the thread inside it passes the gate again.
  const Answer own =
      host_.post("/tev-test-plugin/v1/fetch", R"({"path":"/tev-test-plugin/v1/state"})");
  EXPECT_EQ(own.value["failed"], false) << own.body;
  EXPECT_EQ(own.value["value"]["shortName"], "tev-test-plugin");

  const Answer missing = host_.post("/tev-test-plugin/v1/fetch", R"({"path":"/tev-test/v1/none"})");
  EXPECT_EQ(missing.value["failed"], true);
  EXPECT_EQ(missing.value["errorCode"], 404);
  EXPECT_EQ(missing.value["message"], "Error response for GET /tev-test/v1/none: Not found");
}

TEST_F(DevHostProcess, PublishedAndInjectedEventsAreDeliveredAndJournaled) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  const Answer published =
      host_.post("/tev-test-plugin/v1/publish",
                 R"({"uri":"/tev-test/v1/thing","eventType":1,"data":{"a":1}})");
  ASSERT_EQ(published.status, 200) << published.body;
  EXPECT_EQ(published.value["ok"], true);
  std::vector<std::string> names;
  const json journal = host_.get("/devhost/v1/events").value;
  for (const json& event : journal["events"]) {
    if (event["source"] == "plugin") {
      names.push_back(event["name"]);
      EXPECT_EQ(event["payload"]["uri"], "/tev-test/v1/thing");
      EXPECT_EQ(event["payload"]["data"]["a"], 1);
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"OnJsonApiEvent_tev-test_v1_thing", "OnJsonApiEvent"}));

  // A service-proxy message injected through the control API reaches the plugin's async handler.
  ASSERT_EQ(host_
                .post("/tev-test-plugin/v1/service-proxy/async",
                      R"({"service":"inventory","method":"changed"})")
                .status,
            200);
  const Answer delivered = host_.post(
      "/devhost/v1/events/OnServiceProxyAsyncEvent",
      R"({"uuid":"","serviceName":"inventory","methodName":"changed","payload":"p1","status":"200","error":""})");
  EXPECT_EQ(delivered.status, 200);
  EXPECT_EQ(delivered.value["handlers"], 1);
  const json events = received();
  ASSERT_EQ(events.size(), 1u) << events;
  EXPECT_EQ(events[0]["source"], "async");
  EXPECT_EQ(events[0]["uri"], "inventory.changed");
  EXPECT_EQ(events[0]["data"], "p1");
}

TEST_F(DevHostProcess, ExternalRequestsGoOverRealHttpAndFailuresAreReported) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  const std::string store = host_.get("/devhost/v1/status").value["store"]["url"];
  const json request = {
      {"url", store + "v1/validate?language=en_US"},
      {"post", true},
      {"body", R"({"items":[{"itemKey":{"inventoryType":"BOOST","itemId":303},"quantity":3}]})"},
      {"parameter", 20},
      {"headers",
       {{"Content-type", "application/json"}, {"Authorization", "Bearer devhost-player-token"}}}};
  const Answer answered = host_.post("/tev-test-plugin/v1/external", request.dump());
  ASSERT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(answered.value["error"], 0);
  EXPECT_EQ(answered.value["status"], 200);
  EXPECT_EQ(answered.value["body"]["valid"], true);
  EXPECT_EQ(answered.value["headers"]["Content-Type"], "application/json");

  json unreachable = request;
  unreachable["url"] = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/v1/validate";
  const Answer refused = host_.post("/tev-test-plugin/v1/external", unreachable.dump());
  EXPECT_EQ(refused.value["error"], 2);  // the host's code for "no connection"
  EXPECT_EQ(refused.value["status"], 0);
  EXPECT_EQ(refused.value["message"].get<std::string>().rfind("connection failed: POST ", 0), 0u)
      << refused.value["message"];

  json injected = request;
  injected["headers"]["X-Note"] = "a\r\nX-Injected: yes";
  const Answer unsafe = host_.post("/tev-test-plugin/v1/external", injected.dump());
  EXPECT_EQ(unsafe.value["error"], -1);  // not sent
  EXPECT_EQ(unsafe.value["message"].get<std::string>().rfind("Invalid header 'X-Note'", 0), 0u)
      << unsafe.value["message"];

  json notHttp = request;
  notHttp["url"] = "ftp://127.0.0.1/file";
  EXPECT_EQ(host_.post("/tev-test-plugin/v1/external", notHttp.dump())
                .value["message"]
                .get<std::string>()
                .rfind("Invalid URL 'ftp://127.0.0.1/file'", 0),
            0u);
}

TEST_F(DevHostProcess, TelemetryAndLogRecordsReachTheHost) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  const Answer telemetry = host_.post("/tev-test-plugin/v1/telemetry",
                                      R"({"name":"widget-opened","payload":{"ms":12}})");
  ASSERT_EQ(telemetry.status, 200) << telemetry.body;
  EXPECT_EQ(telemetry.value["failed"], false);
  bool journaled = false;
  const json journal = host_.get("/devhost/v1/events").value;
  for (const json& event : journal["events"]) {
    journaled = journaled || (event["source"] == "telemetry" && event["name"] == "widget-opened" &&
                              event["payload"]["ms"] == 12);
  }
  EXPECT_TRUE(journaled);

  EXPECT_EQ(host_.post("/tev-test-plugin/v1/log", R"({"text":"careful now","level":1})").status,
            200);
  EXPECT_TRUE(host_.waitForOutput("tev-test-plugin   WARN| careful now")) << host_.output();
  EXPECT_EQ(host_.post("/tev-test-plugin/v1/log", R"({"text":"broken","level":2})").status, 200);
  EXPECT_TRUE(host_.waitForOutput("tev-test-plugin  ERROR| broken")) << host_.output();
}

TEST_F(DevHostProcess, RefusedRequestsGetTheDocumentedStatuses) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  // The plugin's router reports the error with status 0: the host answers 400.
  const Answer unsupported = host_.post("/tev-test-plugin/v1/subscribe", "path=/x", "text/plain");
  EXPECT_EQ(unsupported.status, 400);
  EXPECT_EQ(unsupported.value, json::parse(R"({"error":"Unsupported body content type"})"));
  // A status the plugin chose passes unchanged.
  const Answer notFound = host_.get("/tev-test-plugin/v1/not-found");
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(notFound.value, json::parse(R"({"error":"Not found"})"));

  const Answer wrongMethod = host_.send("PUT", kReceived, "{}", "application/json");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(wrongMethod.header("Allow"), "GET");
  EXPECT_EQ(host_.get("/tev-test-plugin/v2/nothing").status, 404);

  EXPECT_EQ(host_.put("/devhost/v1/resources/tev-test/v1/x", "{not json").status, 400);
  const Answer deep = host_.put("/devhost/v1/resources/tev-test/v1/x",
                                std::string(200, '[') + std::string(200, ']'));
  EXPECT_EQ(deep.status, 400);
  EXPECT_NE(deep.value["error"].get<std::string>().find("nested deeper than 128"),
            std::string::npos);
  EXPECT_EQ(host_.put("/devhost/v1/store/fault", R"({"status":42})").status, 400);
  EXPECT_EQ(host_.get("/devhost/v1/nothing").status, 404);
  EXPECT_EQ(host_.get("/devhost/v2/status").status, 404);

  // Requests for another name (a rebound one) and state changes from other pages are refused.
  EXPECT_EQ(host_.send("GET", kReceived, "", "", {{"Host", "attacker.example"}}).status, 421);
  const std::string origin = "http://127.0.0.1:" + std::to_string(host_.port());
  EXPECT_EQ(host_
                .send("PUT", "/devhost/v1/resources/x", "1", "text/plain",
                      {{"Origin", "http://attacker.example"}})
                .status,
            403);
  EXPECT_EQ(
      host_.send("PUT", "/devhost/v1/resources/x", "1", "text/plain", {{"Origin", origin}}).status,
      201);
}

TEST_F(DevHostProcess, ApiDescriptionComesFromThePluginsTable) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  const json api = host_.get("/devhost/v1/api").value;
  EXPECT_EQ(api["plugin"], "tev-test-plugin");
  json fetch;
  for (const json& endpoint : api["endpoints"]) {
    if (endpoint["name"] == "PostTevTestPluginV1Fetch") fetch = endpoint;
  }
  ASSERT_FALSE(fetch.is_null()) << api["endpoints"];
  EXPECT_EQ(fetch["method"], "POST");
  EXPECT_EQ(fetch["path"], "/tev-test-plugin/v1/fetch");
  ASSERT_EQ(fetch["arguments"].size(), 1u);
  EXPECT_EQ(fetch["arguments"][0]["name"], "request");
  EXPECT_EQ(fetch["arguments"][0]["location"], "body");
  EXPECT_EQ(fetch["tags"], json::parse(R"(["Plugins","Plugin tev-test-plugin"])"));

  json settings;
  for (const json& type : api["types"]) {
    if (type["name"] == "TevTestPluginSettings") settings = type;
  }
  ASSERT_FALSE(settings.is_null());
  ASSERT_EQ(settings["fields"].size(), 2u);
  EXPECT_EQ(settings["fields"][0]["name"], "mode");
  EXPECT_EQ(settings["fields"][0]["type"], "string");
  EXPECT_EQ(settings["fields"][1]["type"], "int32");
  bool hasResourceEvent = false;
  for (const json& event : api["events"]) {
    hasResourceEvent = hasResourceEvent || (event["name"] == "OnJsonApiEvent" &&
                                            !event["dataType"].get<std::string>().empty());
  }
  EXPECT_TRUE(hasResourceEvent);
}

TEST_F(DevHostProcess, ASecondHostOnATakenPortFailsInsteadOfSharingIt) {
  ASSERT_TRUE(startWithTestPlugin(json::object())) << host_.output();
  const std::string port = std::to_string(host_.port());
  HostProcess second;
  EXPECT_FALSE(second.start(
      {"--plugin", testPluginLibrary(), "--catalogue", catalogueFile(), "--port", port}));
  EXPECT_EQ(second.waitForExit(), 1) << second.output();
  EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + port), std::string::npos)
      << second.output();
  // Every request still reaches the first host.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(host_.get(kReceived).status, 200);
}

TEST_F(DevHostProcess, SigtermShutsThePluginDownAndEndsCleanly) {
  ASSERT_TRUE(startWithTestPlugin(json::object(), {"--verbosity", "2"})) << host_.output();
  EXPECT_EQ(host_.get(kReceived).status, 200);
  EXPECT_EQ(host_.stop(), 0) << host_.output();
  const std::string output = host_.output();
  EXPECT_NE(output.find(stopRequestName() + " received"), std::string::npos) << output;
  // Shutdown gave back every handler the plugin had registered.
  EXPECT_NE(output.find("handler removed for OnServiceProxyUuidEvent"), std::string::npos);
  EXPECT_NE(output.find("plugin shut down, host stopped"), std::string::npos);
}

}  // namespace
}  // namespace devhosttest
