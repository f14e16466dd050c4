#include "server/serve_program.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/main_program.h"
#include "cli/memory_directory.h"
#include "cli/option_table.h"
#include "cli/store_url.h"
#include "cli/trace_file.h"
#include "driver/program.h"
#include "driver/trace_log.h"
#include "memory/facts.h"
#include "platform/system_services.h"
#include "server/conversation_threads.h"
#include "server/descriptor_budget.h"
#include "server/malloc_arenas.h"
#include "server/net/client_address.h"
#include "server/net/listen_address.h"
#include "server/net/server.h"
#include "server/server_metrics.h"
#include "server/service_notice.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "storage/file_system.h"
#include "storage/group_commit.h"

namespace tavik {

namespace {

constexpr const char* kProgram = "tavik serve";

// The exit statuses besides 0 and a data-file error's number.
constexpr int kUsageStatus = 2;
constexpr int kCannotServeStatus = 1;  // another tavik has the directory; cannot listen

constexpr int kMaxConversations = 10000;
constexpr int kMaxHttpConnections = 100000;
constexpr int kMaxIdleSeconds = 7 * 24 * 60 * 60;
// A database takes a hundred connections by default; more than this many
// from one server would crowd out every other client.
constexpr int kMaxStoreConnections = 1000;

// What the command line asks for.
struct ServeOptions {
  bool help = false;
  bool version = false;
  server::ListenAddress listen;  // 127.0.0.1:8080
  int max_conversations = 256;
  int max_http_connections = 512;
  int max_conversations_per_address = 8;
  int max_http_connections_per_address = 32;
  std::vector<std::string> trusted_proxies;  // IP literals, as given
  int idle_seconds = 30 * 60;
  std::vector<std::string> directories;  // -C, entered in order
  std::optional<uint64_t> seed;
  std::optional<std::string> trace;
  bool figures = false;
  bool open_names = false;
  std::optional<server::ListenAddress> metrics_listen;
  std::string tls_cert;
  std::string tls_key;
  std::vector<std::string> host_names;
  std::optional<std::string> store;
  std::optional<int> store_connections;  // default 8
};

using Spec = OptionSpec<ServeOptions>;

// Reads a whole number from `low` to `high` into `target`.
bool ApplyNumber(std::string_view name, std::string_view value, int low, int high, int& target,
                 std::string& error) {
  // The callers pass limits from 1 up that fit an int, so neither the casts here nor the one back
  // to int can change a value. On failure `target` keeps its default.
  const std::optional<uint64_t> number =
      ParseWholeNumber(value, static_cast<uint64_t>(low), static_cast<uint64_t>(high));
  if (!number) {
    error = std::string(name) + " needs a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", not '" + std::string(value) + "'";
    return false;
  }
  target = static_cast<int>(*number);
  return true;
}

// A file named on the command line, made absolute: it is opened after -C has
// entered the data directory, and again on SIGHUP.
bool ApplyPemFile(std::string_view name, std::string_view value, std::string& target,
                  std::string& error) {
  if (value.empty()) {
    error = std::string(name) + " needs a file";
    return false;
  }
  target = std::filesystem::absolute(std::string(value)).string();
  return true;
}

constexpr Spec kOptions[] = {
    {"--listen", "ADDR:PORT",
     "listen on ADDR:PORT (default 127.0.0.1:8080, this\n"
     "machine only); ADDR is an IPv4 address or an IPv6\n"
     "one in brackets ([::1]:8080), :PORT alone means\n"
     "127.0.0.1:PORT, and port 0 picks a free port",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       const std::optional<server::ListenAddress> address = server::ParseListenAddress(value);
       if (!address) {
         error = "--listen needs ADDR:PORT, such as 127.0.0.1:8080, [::1]:8080 or :0, not '" +
                 std::string(value) + "'";
         return false;
       }
       options.listen = *address;
       return true;
     }},
    {"--max-conversations", "N",
     "hold at most N conversations at once (default\n"
     "256); one more is told that Tavik is busy",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyNumber("--max-conversations", value, 1, kMaxConversations,
                          options.max_conversations, error);
     }},
    {"--max-http-connections", "N",
     "hold at most N connections that are not\n"
     "conversations (page loads, idle ones) at once\n"
     "(default 512); one more is closed unanswered",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyNumber("--max-http-connections", value, 1, kMaxHttpConnections,
                          options.max_http_connections, error);
     }},
    {"--max-conversations-per-address", "N",
     "hold at most N conversations from one\n"
     "address at once (default 8; an IPv6 address is\n"
     "counted with its /64); one more is told that\n"
     "Tavik is busy",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyNumber("--max-conversations-per-address", value, 1, kMaxConversations,
                          options.max_conversations_per_address, error);
     }},
    {"--max-http-connections-per-address", "N",
     "hold at most N\n"
     "connections that are not conversations from one\n"
     "address at once (default 32; by the connecting\n"
     "address, a trusted proxy's are not counted); one\n"
     "more is closed unanswered",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyNumber("--max-http-connections-per-address", value, 1, kMaxHttpConnections,
                          options.max_http_connections_per_address, error);
     }},
    {"--trusted-proxy", "ADDR",
     "a reverse proxy at the IP address ADDR (may be\n"
     "given again for more): a conversation opened\n"
     "through it counts under the address it puts last\n"
     "in X-Forwarded-For",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       if (!server::ParseIpLiteral(value)) {
         error = "--trusted-proxy needs an IP address, such as 127.0.0.1 or ::1, not '" +
                 std::string(value) + "'";
         return false;
       }
       options.trusted_proxies.emplace_back(value);
       return true;
     }},
    {"--idle-timeout", "SECONDS",
     "end a conversation whose browser sent nothing for\n"
     "SECONDS, as Esc would (default 1800)",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyNumber("--idle-timeout", value, 1, kMaxIdleSeconds, options.idle_seconds, error);
     }},
    {"-C", "DIR",
     "use the data directory DIR (entered before\n"
     "anything else; several are entered one after the\n"
     "other)",
     ApplyDirectory<ServeOptions>},
    {"--seed", "N",
     "start the random generator of the k-th\n"
     "conversation from N and k: the same conversations\n"
     "in the same order then give the same answers,\n"
     "typos and files",
     ApplySeed<ServeOptions>},
    {"--trace", "FILE",
     "append to FILE, for every turn of every\n"
     "conversation, the parsed words and their tags,\n"
     "the rule that answered and where a learned answer\n"
     "came from (FILE is taken after -C)",
     ApplyTrace<ServeOptions>},
    {"--figures", "",
     "print to stderr what the server did since the\n"
     "last such report, on SIGUSR1 and on exit: the\n"
     "passes through the memory gate, the commits and\n"
     "syncs, and the longest wait for the gate",
     [](std::string_view, ServeOptions& options, std::string&) { return options.figures = true; }},
    {"--store", "URL", kStoreHelp, ApplyStore<ServeOptions>},
    {"--store-connections", "N",
     "with --store, run up to N conversations' memory\n"
     "work at once, each on a database connection of\n"
     "its own (default 8; 1 runs one at a time)",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       int connections = 0;
       if (!ApplyNumber("--store-connections", value, 1, kMaxStoreConnections, connections,
                        error)) {
         return false;
       }
       options.store_connections = connections;
       return true;
     }},
    {"--open-names", "",
     "let any visitor give any name, as at the terminal,\n"
     "for a group that trusts each other; by default a\n"
     "name belongs to the browser that gave it first",
     [](std::string_view, ServeOptions& options, std::string&) {
       return options.open_names = true;
     }},
    {"--metrics-listen", "ADDR:PORT",
     "serve the operator's counters at\n"
     "http://ADDR:PORT/metrics (Prometheus' text format)\n"
     "and a health check at /healthz (default: none)",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       const std::optional<server::ListenAddress> address = server::ParseListenAddress(value);
       if (!address) {
         error = "--metrics-listen needs ADDR:PORT, such as 127.0.0.1:9100, not '" +
                 std::string(value) + "'";
         return false;
       }
       options.metrics_listen = *address;
       return true;
     }},
    {"--host-name", "NAME",
     "take conversations from pages loaded under the\n"
     "name NAME too (behind a reverse proxy, or a DNS\n"
     "name of this machine); besides IP addresses and\n"
     "localhost, only such names are taken; repeatable",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       if (value.empty() || value.find_first_of(":/[] ") != std::string_view::npos) {
         error = "--host-name needs a host name without a port, such as chat.example.org, not '" +
                 std::string(value) + "'";
         return false;
       }
       options.host_names.emplace_back(value);
       return true;
     }},
    {"--tls-cert", "FILE",
     "speak TLS (https, wss) with the certificate chain\n"
     "in the PEM file FILE; needs --tls-key; SIGHUP\n"
     "reads both files again",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyPemFile("--tls-cert", value, options.tls_cert, error);
     }},
    {"--tls-key", "FILE", "the private key of --tls-cert, a PEM file",
     [](std::string_view value, ServeOptions& options, std::string& error) {
       return ApplyPemFile("--tls-key", value, options.tls_key, error);
     }},
    {"--help", "", "show this help and exit", ApplyHelp<ServeOptions>},
    {"--version", "", "show the version and exit", ApplyVersion<ServeOptions>},
};

std::string Usage() {
  return OptionUsage<ServeOptions>(
      kProgram, kOptions,
      "Let people chat with Tavik in their browsers: serves a page that shows\n"
      "Tavik's screen, and holds one conversation for every open page, all of\n"
      "them learning into one data directory (the one tavik would use here).\n"
      "Prints the address to open, then serves until it gets SIGINT (Ctrl-C)\n"
      "or SIGTERM, when it lets the turns being answered finish, closes every\n"
      "page's connection and exits. SIGHUP reloads the TLS certificate; SIGUSR1\n"
      "makes it reopen TAVIK.TXT, for a rotation that has renamed it.\n",
      30);
}

// Messages go to stderr, which keeps them apart from the address line that Serve prints on stdout.
void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// What the server did since the last report, for --figures and SIGUSR1: one
// line on stderr.
class FiguresReport {
 public:
  explicit FiguresReport(ConversationThreads& host) : host_(host) {}

  void Print() {
    const ArrivalGate::Figures gate = host_.TakeGateFigures();
    const uint64_t syncs_now = PosixSyncCalls();
    const uint64_t syncs = syncs_now - syncs_taken_;
    syncs_taken_ = syncs_now;
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    char line[512];
    std::snprintf(
        line, sizeof line,
        "figures: %llu passes through the memory gate, %llu commits (%llu by the gate, at "
        "most %llu passes in one), %llu files replaced, %llu rewrites made void by a "
        "later one, %llu appended files synced, %llu syncs; an arrival waited for at "
        "most %llu passes (%.2f on average)",
        n(gate.passes), n(gate.storage.commits), n(gate.commits), n(gate.largest_group),
        n(gate.storage.replacements), n(gate.storage.coalesced), n(gate.storage.appends_synced),
        n(syncs), n(gate.most_ahead),
        gate.passes > 0 ? static_cast<double>(gate.ahead_total) / gate.passes : 0.0);
    Say(line);
  }

 private:
  ConversationThreads& host_;
  uint64_t syncs_taken_ = 0;
};

// What the metrics page reads from outside the counters: the syncs made and
// the transcript's size.
server::ServerMetrics::Readings MetricsReadings(const DataDir& data) {
  server::ServerMetrics::Readings readings;
  readings.syncs = PosixSyncCalls();
  struct stat info {};
  if (data.fs().Status(data.path() + "/" + std::string(kTranscriptName), &info) == 0) {
    readings.transcript_bytes = static_cast<uint64_t>(info.st_size);
  }
  return readings;
}

// The number of facts stored, for the metrics until the first turn tells it;
// 0 when the fact files cannot be read now (the conversations report that).
uint64_t FactsStoredNow(const DataDir& data, Clock& clock) {
  try {
    SystemRandom random(0);
    RunContext memory(clock, random, data);
    DataWork unit(data);
    return FactCount(memory);
  } catch (const FileError&) {
    return 0;
  }
}

// Whether the data directory takes a new file now (a probe made and removed).
bool DirectoryWritable(const DataDir& data) {
  FileSystem& fs = data.fs();
  const std::string probe = data.path() + "/.tavik-health-probe";
  const int fd = fs.Open(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fs.Close(fd);
  return fs.Unlink(probe) == 0;
}

// The line that starts the server's part of the transcript.
std::string StartLine(const DateTime& now) {
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  return "***Tavik serve started on " + std::to_string(now.month) + "/" + std::to_string(now.day) +
         "/" + std::to_string(now.year) + " at " + time + "; conversations marked [1], [2], ...";
}

// The caps on connections, with the limit on open descriptors raised for
// them as far as the system lets this process; where it does not let it far
// enough, the caps are cut down to fit and the operator is told.
ConnectionCaps RaiseLimitAndFitCaps(const ServeOptions& options) {
  const ConnectionCaps asked{options.max_conversations, options.max_http_connections,
                             options.max_conversations_per_address,
                             options.max_http_connections_per_address};
  const uint64_t limit = RaiseOpenFileLimit(DescriptorsWanted(asked));
  const ConnectionCaps fitted = FitCapsToDescriptors(asked, limit);
  if (fitted != asked) {
    Say("this process may open only " + std::to_string(limit) +
        " files at once (its hard limit, ulimit -Hn), too few for " +
        std::to_string(asked.conversations) + " conversations and " +
        std::to_string(asked.http_connections) + " other connections: holding at most " +
        std::to_string(fitted.conversations) + " and " + std::to_string(fitted.http_connections) +
        " (" + std::to_string(fitted.conversations_per_address) + " and " +
        std::to_string(fitted.http_connections_per_address) + " from one address)");
  }
  return fitted;
}

// The server's first memory work on a store: the start of its part of the
// transcript, and the number of facts for the metrics.
void StartOnStore(MemoryStore& store, server::ServerMetrics& metrics) {
  SystemClock clock;
  store.BeginWork();
  try {
    store.StartFacts();
    const std::unique_ptr<TranscriptLines> transcript = store.OpenTranscript();
    transcript->WriteLine("");
    transcript->WriteLine(StartLine(clock.Now()));
    transcript->Close();
    metrics.facts.store(store.FactCount());
    store.EndWork();
  } catch (...) {
    store.AbandonWork();
    throw;
  }
}

// Serves the memory of the current directory, whose lock the caller holds,
// or (`store_run` not null) of a store with `data` a scratch directory,
// telling `notice` when it is ready and when it stops.
int Serve(const ServeOptions& options, ServiceNotice& notice, const DataDir& data,
          StoreRun* store_run) {
  std::optional<TraceLog> trace;
  if (!OpenTraceFile(options.trace, kProgram, trace)) return kUsageStatus;
  server::ServerMetrics metrics;
  ConversationThreads::Options host_options;
  host_options.data = data;
  host_options.trace = trace ? &*trace : nullptr;
  MemoryStore* const store = store_run != nullptr ? &store_run->store() : nullptr;
  host_options.store = store;
  if (store_run != nullptr) {
    // Each conversation's units take a connection of the pool; the wait for
    // one is what the wait for the gate is on the data files.
    store_run->pool().ObserveWaits(
        [&metrics](double seconds) { metrics.gate_wait_seconds.Observe(seconds); });
    host_options.conversation_store = [store_run] { return store_run->ConversationStore(); };
  }
  host_options.seed = options.seed ? *options.seed : std::random_device()();
  host_options.open_names = options.open_names;
  host_options.metrics = &metrics;
  ConversationThreads host(std::move(host_options));

  server::ServerOptions server_options;
  server_options.host = options.listen.host;
  server_options.port = options.listen.port;
  const ConnectionCaps caps = RaiseLimitAndFitCaps(options);
  server_options.max_conversations = caps.conversations;
  server_options.max_http_connections = caps.http_connections;
  server_options.max_conversations_per_address = caps.conversations_per_address;
  server_options.max_http_connections_per_address = caps.http_connections_per_address;
  server_options.trusted_proxies = options.trusted_proxies;
  server_options.idle_timeout = std::chrono::seconds(options.idle_seconds);
  server_options.metrics = &metrics;
  if (options.metrics_listen) {
    server_options.metrics_host = options.metrics_listen->host;
    server_options.metrics_port = options.metrics_listen->port;
    server_options.metrics_page = [&] { return metrics.Render(MetricsReadings(data)); };
    server_options.healthy = [&] {
      return store != nullptr ? host.StoreReachable() : DirectoryWritable(data);
    };
  }
  server_options.report = [](const std::string& line) { Say(line); };
  server_options.extra_host_names = options.host_names;
  server_options.tls_cert_file = options.tls_cert;
  server_options.tls_key_file = options.tls_key;
  std::optional<server::WebServer> web;
  try {
    web.emplace(server_options, host);
  } catch (const std::runtime_error& error) {
    Say(error.what());
    return kCannotServeStatus;
  }
  // What an interrupted run left is repaired now, and the transcript, which
  // every conversation needs, is known to be there and writable before a
  // visitor comes.
  try {
    if (store != nullptr) {
      StartOnStore(*store, metrics);
    } else {
      RecoverDataFiles(data);
      SystemClock clock;
      AppendLine(data, kTranscriptName, "");
      AppendLine(data, kTranscriptName, StartLine(clock.Now()));
      CommitWrites(data);
      metrics.facts.store(FactsStoredNow(data, clock));
    }
  } catch (const FileError& error) {
    Say(FileErrorText(error));
    return error.error_number() != 0 ? error.error_number() : 1;
  } catch (const StoreError& error) {
    Say(error.what());
    return kCannotServeStatus;
  }
  // The signals are handled on one strand: the stop ends the wait for the
  // report signal, which would otherwise keep the network running.
  const auto signals = boost::asio::make_strand(web->Context());
  boost::asio::signal_set stop_signals(signals, SIGINT, SIGTERM);
  boost::asio::signal_set report_signal(signals);
  boost::asio::signal_set reload_signal(signals, SIGHUP);
  stop_signals.async_wait([&](const boost::system::error_code& error, int) {
    if (error) return;
    notice.Tell("STOPPING=1");
    report_signal.cancel();
    reload_signal.cancel();
    web->Stop();
  });
  // SIGHUP reads the certificate and key again (a renewal); a pair that
  // does not work leaves the one in use. Without TLS it does nothing.
  std::function<void()> await_reload = [&] {
    reload_signal.async_wait([&](const boost::system::error_code& error, int) {
      if (error) return;
      if (!options.tls_cert.empty()) {
        const std::string failure = web->ReloadTls();
        Say(failure.empty() ? "reloaded the certificate and key"
                            : failure + "; the certificate in use stays");
      }
      await_reload();
    });
  };
  await_reload();
  // SIGUSR1 makes every conversation reopen the transcript before its next
  // line, so that a rotation can rename it and signal (each line is written
  // whole, inside the gate, to one file or the other); with --figures it
  // also reports the figures since the last report.
  FiguresReport figures(host);
  std::function<void()> await_report = [&] {
    report_signal.async_wait([&](const boost::system::error_code& error, int) {
      if (error) return;
      data.AskAppendsToReopen();
      if (options.figures) figures.Print();
      await_report();
    });
  };
  report_signal.add(SIGUSR1);
  await_report();
  std::printf("Tavik is listening on %s\n", web->Url().c_str());
  if (options.metrics_listen) std::printf("Metrics on %s\n", web->MetricsUrl().c_str());
  std::fflush(stdout);
  if (!notice.Tell("READY=1\nSTATUS=Tavik is listening on " + web->Url())) {
    // A service manager waiting for it would count the start as failed.
    Say(std::string("cannot tell the service manager that it is ready ($NOTIFY_SOCKET): ") +
        std::strerror(errno));
  }
  web->Run();
  if (options.figures) figures.Print();
  return 0;
}

// The report and exit status of a serve that ends in an exception: a data
// file's error gives its number, anything else kInternalErrorStatus.
int ReportServeEnding(std::exception_ptr ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const FileError& error) {
    Say(FileErrorText(error));
    return error.error_number() != 0 ? error.error_number() : 1;
  } catch (const StoreError& error) {
    Say(error.what());
    return kCannotServeStatus;
  } catch (const std::exception& error) {
    Say(error.what());
  } catch (...) {
    Say("internal error");
  }
  return kInternalErrorStatus;
}

// Serves a store's memory: no data directory is used or locked, since the
// database orders the work of every server on it.
int ServeOnStore(const ServeOptions& options, ServiceNotice& notice) {
  StoreRun run;
  if (!run.Open(*options.store, kProgram, static_cast<size_t>(options.store_connections.value_or(8)))) {
    return kCannotServeStatus;
  }
  try {
    return Serve(options, notice, DataDir(run.scratch()), &run);
  } catch (...) {
    return ReportServeEnding(std::current_exception());
  }
}

}  // namespace

int ServeMain(int argc, char** argv) {
  LimitMallocArenas();
  OpenClosedStandardDescriptors();
  // A client that goes away shows as a failed send, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::unique_ptr<ServiceNotice> notice = SocketServiceNotice::FromEnvironment();
  ServeOptions options;
  if (const std::optional<int> status = TakeCommandLine<ServeOptions>(
          kProgram, TAVIK_VERSION, argc, argv, kOptions, options, Usage, OtherWords::kRefuse)) {
    return *status;
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    Say("--tls-cert and --tls-key go together");
    std::fprintf(stderr, "Try 'tavik serve --help'.\n");
    return kUsageStatus;
  }
  if (options.store_connections && !options.store) {
    Say("--store-connections goes with --store");
    std::fprintf(stderr, "Try 'tavik serve --help'.\n");
    return kUsageStatus;
  }
  if (!ChangeToDirectories(options.directories, kProgram)) return kUsageStatus;
  if (options.store) return ServeOnStore(options, *notice);
  std::string new_memory;
  if (options.directories.empty() && !EnterMemoryHome(options.trace, new_memory, kProgram)) {
    return kCannotServeStatus;
  }
  AnnounceNewMemory(new_memory, kProgram);
  return RunWithDirectoryLocked(
      kProgram,
      [&] {
        // The conversations' writes wait for the gate's group commits.
        return Serve(options, *notice, DataDir::WithGroupCommit("."), nullptr);
      },
      ReportServeEnding);
}

}  // namespace tavik
