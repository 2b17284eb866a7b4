/*
 * Builds a one-page PDF in memory and serves it over GET. The handler makes a new PDF per request
 * with the rest of the path as its text, so a test can tell which address was fetched. Replies
 * scripted on the server come before this handler.
 */
#include "fakes/fake_preview_pdf.h"

#include <cstdio>
#include <vector>

namespace parcelory::testing {

std::string sample_pdf(std::string_view text) {
  const std::string stream = "BT /F1 18 Tf 36 120 Td (" + std::string(text) + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 283 425] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs each object's byte offset from the file start; object 1
    // begins at 9, right after the 9-byte header.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const auto xref = pdf.size();
  // Five objects give "0 6", since the table also counts the free entry 0.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    char line[32];
    // A table entry is exactly 20 bytes, hence the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

FakePreviewPdf::FakePreviewPdf() {
  server_.on_prefix("GET", "/preview/", [](const ReceivedRequest& request) {
    // "/preview/" has 9 characters, so "/preview/a.pdf" shows "Parcelory preview a.pdf".
    return FakeReply::text(200, sample_pdf("Parcelory preview " + request.path.substr(9)), "application/pdf");
  });
}

}  // namespace parcelory::testing
