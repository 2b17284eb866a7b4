// The fake outside servers as a program of their own, for the end-to-end tests: starts them,
// prints one JSON line with their origins, the CA file to trust, the public key that update
// packages are signed with (made for this run) and the API key the AI provider accepts, and serves
// until SIGTERM, SIGINT or SIGHUP (then removes its certificates).
//
//   parcelory_fake_servers [--update-version 0.31.0] [--ai-answers-from-prompt] [--print-fails-last-document]
//   {"controlCenter":"https://127.0.0.1:41234","caFile":"/tmp/parcelory-test-ca-XXXX/ca.pem",
//    "updaterPublicKey":"dW50cnVzdGVk...","aiProvider":"http://127.0.0.1:41235",
//    "aiKey":"sk-fake-...","cloudPrintPort":41236,"previewPdf":"http://127.0.0.1:41237"}
//
// With --update-version the update feed offers a signed package of that version; otherwise it
// offers none. With --ai-answers-from-prompt the AI provider answers every request with rows made
// from its prompt (one per record or order line). The cloud-print component answers with its
// standard replies; its previews point at the preview-PDF server. With --print-fails-last-document
// the component reports the last document of every print task as failed and the others as printed.

#include "fakes/fake_ai_provider.h"
#include "fakes/fake_cloud_print.h"
#include "fakes/fake_control_center.h"
#include "fakes/fake_preview_pdf.h"
#include "fakes/update_packages.h"

#include <csignal>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  // Blocked before any server thread starts, so only the wait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  parcelory::testing::FakeControlCenter control_center;
  parcelory::testing::FakeAiProvider ai_provider;
  parcelory::testing::UpdateSigningKey update_key;
  parcelory::testing::FakePreviewPdf preview_pdf;
  parcelory::testing::FakeCloudPrint cloud_print;
  cloud_print.set_preview_base(preview_pdf.preview_base());
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--ai-answers-from-prompt") ai_provider.answer_from_prompt(true);
  // Static, so they outlive the component's threads that read them.
  static std::mutex task_mutex;
  static std::map<std::string, std::vector<std::string>> task_documents;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--print-fails-last-document") continue;
    cloud_print.on_request([](parcelory::testing::CloudPrintSession& session) {
      const auto& request = session.request();
      if (request.is_object() && request.value("cmd", "") == "print" && request.contains("task")) {
        std::vector<std::string> ids;
        for (const auto& document : request["task"].value("documents", nlohmann::json::array()))
          ids.push_back(document.value("documentID", ""));
        std::lock_guard lock(task_mutex);
        task_documents[request["task"].value("taskID", "")] = ids;
      }
      session.answer();
    });
    cloud_print.set_task_status([](const std::string& task_id) {
      std::lock_guard lock(task_mutex);
      const auto& ids = task_documents[task_id];
      nlohmann::json documents = nlohmann::json::array();
      for (std::size_t k = 0; k < ids.size(); ++k)
        documents.push_back({{"documentID", ids[k]},
                             {"status", k + 1 == ids.size() ? "failed" : "printed"},
                             {"msg", k + 1 == ids.size() ? "打印机缺纸" : ""}});
      return nlohmann::json::array({{{"taskID", task_id}, {"detailStatus", documents}}});
    });
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) != "--update-version") continue;
    const std::string version = argv[i + 1];
    const auto package = parcelory::testing::make_app_package(version);
    control_center.publish_update({.version = version,
                                   .notes = "修复若干问题\n\n提升稳定性",
                                   .package = package,
                                   .signature = update_key.sign(package)});
  }
  const auto settings = control_center.settings();
  std::cout << nlohmann::json{{"controlCenter", settings.origin},
                              {"caFile", settings.ca_file->string()},
                              {"updaterPublicKey", update_key.public_key()},
                              {"aiProvider", ai_provider.origin()},
                              {"aiKey", parcelory::testing::FakeAiProvider::kKey},
                              {"cloudPrintPort", cloud_print.port()},
                              {"previewPdf", preview_pdf.server().origin()}}
                   .dump()
            << std::endl;

  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
