#include "shell/run.h"
#include "storage/page_cache.h"

int main() {
  parcelory::storage::use_huge_page_cache();  // before anything opens a database
  return parcelory::run();
}
