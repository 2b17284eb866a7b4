#include "platform/text_recognition.h"

#include "common/text.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace parcelory::platform {
namespace {

using Kind = TextRecognitionError::Kind;

bool has_language(const std::filesystem::path& dir, const char* language) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / (std::string(language) + ".traineddata"), error);
}

// Tesseract's inner loops ask OpenMP for several threads each; when the cores are busy those
// threads spin against each other and a second's work takes minutes. Dynamic adjustment lets
// OpenMP hand out only the cores that are free. The setting belongs to the calling thread, and is
// looked up at run time: a Tesseract built without OpenMP has nothing to adjust.
void let_openmp_fit_free_cores() {
  using SetDynamic = void (*)(int);
  static const auto set_dynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
  if (set_dynamic) set_dynamic(1);
}

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

class TesseractRecognizer : public TextRecognizer {
 public:
  explicit TesseractRecognizer(const std::filesystem::path& tessdata_dir) {
    if (!has_language(tessdata_dir, "chi_sim"))
      throw TextRecognitionError(Kind::ChineseUnsupported, "no chi_sim language data in " + tessdata_dir.string());
    const std::string languages = has_language(tessdata_dir, "eng") ? "chi_sim+eng" : "chi_sim";
    if (api_.Init(tessdata_dir.string().c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
      throw TextRecognitionError(Kind::EngineUnavailable, "tesseract did not start on " + tessdata_dir.string());
    // Chinese has no spaces between words: keep the picture's own, add none between characters.
    api_.SetVariable("preserve_interword_spaces", "1");
    // The engine's notes (estimated resolution and the like) are of no use to the user.
    api_.SetVariable("debug_file", "/dev/null");
    // Sauvola's local threshold: text on a coloured chat bubble stays readable, where one
    // threshold for the whole screenshot loses whole bubbles.
    api_.SetVariable("thresholding_method", "2");
    api_.SetPageSegMode(tesseract::PSM_AUTO);
  }
  ~TesseractRecognizer() override { api_.End(); }
  TesseractRecognizer(const TesseractRecognizer&) = delete;
  TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

  std::vector<RecognisedLine> recognise(std::span<const std::uint8_t> image) override {
    std::unique_ptr<Pix, PixDeleter> pix(pixReadMem(image.data(), image.size()));
    if (!pix) throw TextRecognitionError(Kind::ImageUnreadable, "the picture cannot be decoded");
    api_.SetImage(pix.get());
    let_openmp_fit_free_cores();
    if (api_.Recognize(nullptr) != 0) {
      api_.Clear();
      throw TextRecognitionError(Kind::ImageUnreadable, "recognition failed");
    }
    std::vector<RecognisedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
      do {
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8) continue;
        std::string line = text::trim(utf8.get());
        if (line.empty()) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        lines.push_back({std::move(line), left, top});
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api_.Clear();
    return lines;
  }

 private:
  tesseract::TessBaseAPI api_;
};

class TesseractRecognition : public TextRecognition {
 public:
  explicit TesseractRecognition(std::filesystem::path tessdata_dir) : tessdata_dir_(std::move(tessdata_dir)) {}
  std::unique_ptr<TextRecognizer> make_recognizer() const override {
    return std::make_unique<TesseractRecognizer>(tessdata_dir_);
  }

 private:
  std::filesystem::path tessdata_dir_;
};

}  // namespace

std::filesystem::path default_tessdata_dir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* candidate :
       {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
    if (has_language(candidate, "chi_sim")) return candidate;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::shared_ptr<TextRecognition> make_tesseract_recognition(std::filesystem::path tessdata_dir) {
  return std::make_shared<TesseractRecognition>(std::move(tessdata_dir));
}

}  // namespace parcelory::platform
