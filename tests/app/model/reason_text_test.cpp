// Why a file could not be read or written, in the program's language.
#include "app/model/reason_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/messages.h"
#include "app/options/language_file.h"
#include "platform/iedownload.h"
#include "platform/tstream.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace {

// Every kind of reason says its pages, sizes and names in English and in German; the words of a
// library or of the system that come with it stay as they are inside the table's sentence, and
// nothing else of the component's English text reaches the German one.
TEST(ReasonText, EveryKindIsSaidFromTheMessageTableWithItsParameters) {
  // Both texts are compared whole, so a changed word in the message table or in deutsch.lng has to
  // be changed here too.
  struct Case {
    TIEReason reason;
    const char* english;
    const char* german;
  };
  // Fills TIEReason by position, so the order of its fields matters: kind, numbers, subject,
  // English text, then no cause and cause page 0. Cases that need a cause set it afterwards.
  const auto make = [](TIEReasonKind kind, std::vector<int64_t> numbers, std::string subject = {}) {
    // The English text is the same marker in every reason made here, and none of the expected
    // texts contains it. A sentence that fell back on it would differ from both languages.
    return TIEReason{kind, std::move(numbers), std::move(subject), "the component's English text", nullptr, 0};
  };
  // The numbers of this kind are the page list, said as "2, 5". The reason for the failure is a
  // second TIEReason with its own kind and numbers, so that it too can be said in either language.
  TIEReason withCause = make(TIEReasonKind::PagesKeptStored, {2, 5});
  // The cause is shared and const: copying withCause into the table below copies the pointer, and
  // both copies refer to one cause that neither can change.
  withCause.Cause = std::make_shared<const TIEReason>(make(TIEReasonKind::NoMemory, {800, 768}));
  // Names the page the cause belongs to. With 5 the text runs "Page(s) 2, 5 could not be read;
  // kept as stored in the file. Page 5: The picture needs about 800 MB ...".
  withCause.CausePage = 5;
  // What came of a file written in place, caused by a write the system refused.
  const auto after = [&](TIEReasonKind kind, std::string subject, int error) {
    // The outer reason carries no numbers and leaves the cause page at 0, and the sentences
    // expected for it have no "Page n:" in front of the cause.
    TIEReason reason = make(kind, {}, std::move(subject));
    // For FileNotWritten the one number is the system's error and the subject is the folder.
    // FileLeftAsItWas and FileKeptAs say this cause first and their own sentence after it;
    // NoBackupCopy says its own words first and the cause after a colon.
    reason.Cause = std::make_shared<const TIEReason>(make(TIEReasonKind::FileNotWritten, {error}, "/docs"));
    return reason;
  };
  // The meaning of the numbers depends on the kind. NoTempRoom {115, 120, 12} is a refusal
  // although 120 MB are free, since 120 - 12 = 108 is less than 115. DownloadFailed starts with
  // the problem and goes on with its parameters: CutShort, 1000, 2048 gives "1000 of 2048 bytes".
  // NoPrintableArea counts in thousandths of an inch, so 8500 is said as 8.5, and as 8,5 in
  // German. WriteFailed with ENOSPC has a sentence of the table, while without a number the
  // subject's words follow the colon. The "%f" in a subject must come out as it went in.
  const Case cases[] = {
      {make(TIEReasonKind::NoTempRoom, {115, 120, 12}),
       "The document needs about 115 MB of temporary space; 120 MB are free, and 12 MB are kept "
       "free for the system. "
       "Nothing was loaded.",
       "Das Dokument braucht etwa 115 MB temporären Speicherplatz; 120 MB sind frei, und 12 MB "
       "bleiben für das System "
       "frei. Es wurde nichts geladen."},
      {make(TIEReasonKind::NoMemory, {800, 768}),
       "The picture needs about 800 MB of memory to decode; 768 MB are available. Nothing was "
       "loaded.",
       "Das Bild braucht zum Dekodieren etwa 800 MB Arbeitsspeicher; 768 MB sind verfügbar. Es "
       "wurde nichts geladen."},
      {make(TIEReasonKind::TooLarge, {46000, 46000, 6055, 2048}),
       "The picture is too large: 46000 x 46000 pixels need about 6055 MB of memory to decode; a "
       "picture may take at "
       "most 2048 MB. Nothing was loaded.",
       "Das Bild ist zu groß: 46000 x 46000 Pixel brauchen zum Dekodieren etwa 6055 MB "
       "Arbeitsspeicher; ein Bild darf "
       "höchstens 2048 MB belegen. Es wurde nichts geladen."},
      {make(TIEReasonKind::PagesUnreadable, {3}),
       "Page(s) 3 could not be read; kept in place without an image.",
       "Seite(n) 3 konnten nicht gelesen werden; sie bleiben ohne Bild an ihrem Platz."},
      {withCause,
       "Page(s) 2, 5 could not be read; kept as stored in the file. Page 5: The picture needs "
       "about 800 MB of memory "
       "to decode; 768 MB are available. Nothing was loaded.",
       "Seite(n) 2, 5 konnten nicht gelesen werden; sie bleiben so erhalten, wie die Datei sie "
       "speichert. Seite 5: Das "
       "Bild braucht zum Dekodieren etwa 800 MB Arbeitsspeicher; 768 MB sind verfügbar. Es wurde "
       "nichts geladen."},
      {make(TIEReasonKind::FrameUnreadable, {7}),
       "Frame 7 could not be read; the frames before it were loaded.",
       "Einzelbild 7 konnte nicht gelesen werden; die Einzelbilder davor wurden geladen."},
      {make(TIEReasonKind::PagesUnwritable, {1, 5}),
       "Page(s) 1, 5 could not be read and cannot be written into this file; nothing was saved.",
       "Seite(n) 1, 5 konnten nicht gelesen werden und lassen sich nicht in diese Datei schreiben; "
       "es wurde nichts "
       "gespeichert."},
      {make(TIEReasonKind::PagesTooLargeForIcon, {2, 4}, "256"),
       "Icon images are at most 256 x 256 pixels; page(s) 2, 4 are larger. Nothing was written.",
       "Symbolbilder sind höchstens 256 x 256 Pixel groß; Seite(n) 2, 4 sind größer. Es wurde "
       "nichts geschrieben."},
      {make(TIEReasonKind::NoDownloadFile, {}), "No temporary file could be made for the download.",
       "Für den Download konnte keine temporäre Datei angelegt werden."},
      {make(TIEReasonKind::NoVideo, {}), "The file holds no video that can be played.",
       "Die Datei enthält kein Video, das sich abspielen lässt."},
      {make(TIEReasonKind::CodecRefused, {}, "XVID"),
       "The video cannot be written with the codec \"XVID\".",
       "Das Video kann mit dem Codec \"XVID\" nicht geschrieben werden."},
      {make(TIEReasonKind::ReadFailed, {}, "Bad value 9 for \"%f\" tag"),
       "It could not be read: Bad value 9 for \"%f\" tag",
       "Sie konnte nicht gelesen werden: Bad value 9 for \"%f\" tag"},
      {make(TIEReasonKind::WriteFailed, {}, "No space left on device"),
       "It could not be written: No space left on device",
       "Sie konnte nicht geschrieben werden: No space left on device"},
      {make(TIEReasonKind::DownloadFailed,
            {static_cast<int64_t>(TIEDownloadProblem::ServerAnswered), 404}),
       "The address could not be downloaded: The server answered 404.",
       "Die Adresse konnte nicht heruntergeladen werden: Der Server hat mit 404 geantwortet."},
      {make(TIEReasonKind::DownloadFailed,
            {static_cast<int64_t>(TIEDownloadProblem::CutShort), 1000, 2048}),
       "The address could not be downloaded: The server sent 1000 of 2048 bytes.",
       "Die Adresse konnte nicht heruntergeladen werden: Der Server hat 1000 von 2048 Bytes "
       "geschickt."},
      {make(TIEReasonKind::DownloadFailed, {static_cast<int64_t>(TIEDownloadProblem::Stalled), 60}),
       "The address could not be downloaded: The download made no progress for 60 seconds and was "
       "given up.",
       "Die Adresse konnte nicht heruntergeladen werden: Der Download kam 60 Sekunden lang nicht "
       "voran und wurde "
       "aufgegeben."},
      {make(TIEReasonKind::DownloadFailed, {static_cast<int64_t>(TIEDownloadProblem::Failed)},
            "SSL certificate problem: unable to get local issuer certificate"),
       "The address could not be downloaded: The download failed: SSL certificate problem: unable "
       "to get local issuer "
       "certificate",
       "Die Adresse konnte nicht heruntergeladen werden: Der Download ist fehlgeschlagen: SSL "
       "certificate problem: "
       "unable to get local issuer certificate"},
      {make(TIEReasonKind::FileNotWritten, {ENOSPC}, "/docs"),
       "The folder \"/docs\" has no room for the file: the disk is full.",
       "Der Ordner \"/docs\" hat keinen Platz für die Datei: Der Datenträger ist voll."},
      {make(TIEReasonKind::FileNotWritten, {EIO}, "/docs"),
       "The file could not be written in the folder \"/docs\": Input/output error",
       "Die Datei konnte im Ordner \"/docs\" nicht geschrieben werden: Input/output error"},
      {make(TIEReasonKind::WriteFailed, {ENOSPC}, "No space left on device"), "The disk is full.",
       "Der Datenträger ist voll."},
      {make(TIEReasonKind::ReadFailed, {EACCES}, "Permission denied"),
       "You have no permission to read it.", "Sie haben keine Berechtigung, sie zu lesen."},
      {make(TIEReasonKind::TempFolderFull, {}, "/tmp/kestrava-1-ab"),
       "The temporary folder \"/tmp/kestrava-1-ab\" has no room left: the rest of its disk is kept "
       "free for the "
       "system.",
       "Der temporäre Ordner \"/tmp/kestrava-1-ab\" hat keinen Platz mehr: Der Rest seines "
       "Datenträgers bleibt für das "
       "System frei."},
      {make(TIEReasonKind::OutOfMemory, {}), "There is not enough memory.",
       "Es ist nicht genug Arbeitsspeicher frei."},
      {after(TIEReasonKind::FileLeftAsItWas, {}, EFBIG),
       "The file is larger than a file may be in the folder \"/docs\". The file was left as it "
       "was.",
       "Die Datei ist größer, als eine Datei im Ordner \"/docs\" sein darf. Die Datei blieb, wie "
       "sie war."},
      {after(TIEReasonKind::FileKeptAs, "/docs/.doc.tif.kestrava-1-ab.bak", ENOSPC),
       "The folder \"/docs\" has no room for the file: the disk is full. A copy of the file as it "
       "was is kept in "
       "\"/docs/.doc.tif.kestrava-1-ab.bak\".",
       "Der Ordner \"/docs\" hat keinen Platz für die Datei: Der Datenträger ist voll. Eine Kopie "
       "der Datei, wie sie "
       "war, liegt in \"/docs/.doc.tif.kestrava-1-ab.bak\"."},
      {after(TIEReasonKind::NoBackupCopy, {}, EIO),
       "No backup copy of the file can be made: The file could not be written in the folder "
       "\"/docs\": Input/output "
       "error",
       "Von der Datei kann keine Sicherungskopie angelegt werden: Die Datei konnte im Ordner "
       "\"/docs\" nicht "
       "geschrieben werden: Input/output error"},
      {make(TIEReasonKind::PrinterNoPageSize, {}), "The printer reports no page size.",
       "Der Drucker meldet keine Seitengröße."},
      {make(TIEReasonKind::PrinterNoResolution, {}), "The printer reports no resolution.",
       "Der Drucker meldet keine Auflösung."},
      {make(TIEReasonKind::NoPrintableArea, {8500, 11000}),
       "The margins leave nothing of the 8.5 x 11 in page to print on.",
       "Die Ränder lassen von der 8,5 x 11 Zoll großen Seite nichts zum Bedrucken übrig."},
      {make(TIEReasonKind::PreviewTooSmall, {}), "The preview is too small to show the page.",
       "Die Vorschau ist zu klein, um die Seite zu zeigen."},
      {make(TIEReasonKind::PictureNotDrawn, {40000, 30000, 9600, 7200}),
       "The picture of 40000 x 30000 pixels could not be drawn at 9600 x 7200 device pixels: there "
       "is not enough "
       "memory or temporary disk.",
       "Das Bild mit 40000 x 30000 Pixeln konnte nicht mit 9600 x 7200 Gerätepixeln gezeichnet "
       "werden: Es fehlt "
       "Arbeitsspeicher oder temporärer Speicherplatz."},
  };
  // The translations come from the language file in the source tree, so the German column checks
  // that file's entries along with the code that fills in the parameters.
  const std::optional<TLanguageFile> german =
      LoadLanguageFile(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng");
  // The loop below reads german->Messages, so a file that does not load has to end the test here.
  ASSERT_TRUE(german);
  // Each reason is built once and said twice, with only the translations changed in between. That
  // works because ReasonText looks the sentence up when it is called and the reason holds just the
  // kind and its parameters.
  for (const Case& c : cases) {
    // Names the case by its English sentence, which also helps when only the German comparison
    // fails.
    SCOPED_TRACE(c.english);
    // An empty set of translations gives the English texts. It is set in each round because the
    // round before left the German ones in place.
    Messages().SetTranslations({});
    EXPECT_EQ(ReasonText(c.reason), c.english);
    Messages().SetTranslations(german->Messages);
    // Kept in a variable because two checks look at the same German text.
    const std::string said = ReasonText(c.reason);
    EXPECT_EQ(said, c.german);
    // The marker from make must not show up. When this fails along with the comparison above, the
    // English fallback text got into the sentence, rather than a translation merely being worded
    // differently.
    EXPECT_EQ(said.find("component"), std::string::npos);
  }
  // The translations outlast this test, so English is put back for whatever runs later in the same
  // process. It also comes before the check of the empty reason.
  Messages().SetTranslations({});
  // A reason left at its defaults stands for no failure and gives an empty text, not the sentence
  // of some kind.
  EXPECT_EQ(ReasonText(TIEReason{}), "");
}

// Why a file could not be read or written, from the system's error number: the table's own
// sentences for the causes a user can mend (a write for want of room names the folder), the
// system's words for the others.
TEST(ReasonText, AReadOrWriteFailureIsSaidByItsCause) {
  const std::optional<TLanguageFile> german =
      LoadLanguageFile(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng");
  // Without the file there is no German text to compare with, and the loops below would read an
  // empty optional.
  ASSERT_TRUE(german);
  struct Case {
    // The system's error number, or 0 where the system reported no error but the name is not a
    // regular file.
    int error;
    const char* english;
    const char* german;
  };
  // The first three have sentences of their own in both languages. EIO has none, so the system's
  // words follow the colon and stay English in the German text: "Sie konnte nicht gelesen werden:
  // Input/output error".
  const Case cases[] = {
      {0, "It is not a file (a folder, a link or a device).",
       "Das ist keine Datei (sondern ein Ordner, eine Verknüpfung oder ein Gerät)."},
      {EACCES, "You have no permission to read it.", "Sie haben keine Berechtigung, sie zu lesen."},
      {ENOENT, "There is no such file.", "Diese Datei gibt es nicht."},
      {EIO, "It could not be read: Input/output error", "Sie konnte nicht gelesen werden: Input/output error"},
  };
  // Switches the translations twice a round, English first, as the round before ends in German.
  for (const Case& c : cases) {
    Messages().SetTranslations({});
    EXPECT_EQ(ReadFailureText(c.error), c.english);
    Messages().SetTranslations(german->Messages);
    EXPECT_EQ(ReadFailureText(c.error), c.german);
  }
  // Each cause of a write the system refused says the one that happened, with the folder where
  // it is known and without it where it is not; the others give the system's words.
  struct Write {
    int error;
    // An empty string means that the folder is not known; the sentence must then do without it and
    // not show empty quotes.
    const char* folder;
    const char* english;
    const char* german;
  };
  // The pairs with and without a folder show that one error has two sentences: ENOSPC with "/docs"
  // names the folder, ENOSPC with "" is just "The disk is full." ENOENT and ENOTDIR share a
  // sentence, since either way the folder is not there. EIO and 0 have no sentence of their own
  // and end in the words passed by the caller.
  const Write writes[] = {
      {ENOSPC, "/docs", "The folder \"/docs\" has no room for the file: the disk is full.",
       "Der Ordner \"/docs\" hat keinen Platz für die Datei: Der Datenträger ist voll."},
      {ENOSPC, "", "The disk is full.", "Der Datenträger ist voll."},
      {EDQUOT, "/docs",
       "The folder \"/docs\" has no room for the file: your disk quota is used up.",
       "Der Ordner \"/docs\" hat keinen Platz für die Datei: Ihr Speicherkontingent ist "
       "aufgebraucht."},
      {EDQUOT, "", "Your disk quota is used up.", "Ihr Speicherkontingent ist aufgebraucht."},
      {EFBIG, "/docs", "The file is larger than a file may be in the folder \"/docs\".",
       "Die Datei ist größer, als eine Datei im Ordner \"/docs\" sein darf."},
      {EFBIG, "", "The file is larger than a file may be on its disk.",
       "Die Datei ist größer, als eine Datei auf ihrem Datenträger sein darf."},
      {ENOENT, "/docs", "The folder \"/docs\" does not exist.",
       "Der Ordner \"/docs\" existiert nicht."},
      {ENOTDIR, "/docs", "The folder \"/docs\" does not exist.",
       "Der Ordner \"/docs\" existiert nicht."},
      {EACCES, "/docs", "You have no permission to write files in the folder \"/docs\".",
       "Sie haben keine Berechtigung, Dateien im Ordner \"/docs\" zu schreiben."},
      {ENOMEM, "", "There is not enough memory.", "Es ist nicht genug Arbeitsspeicher frei."},
      {EIO, "/docs", "The file could not be written in the folder \"/docs\": Stream write error",
       "Die Datei konnte im Ordner \"/docs\" nicht geschrieben werden: Stream write error"},
      {EIO, "", "It could not be written: Stream write error",
       "Sie konnte nicht geschrieben werden: Stream write error"},
      {0, "/docs", "The file could not be written in the folder \"/docs\": Stream write error",
       "Die Datei konnte im Ordner \"/docs\" nicht geschrieben werden: Stream write error"},
  };
  for (const Write& c : writes) {
    SCOPED_TRACE(c.english);
    Messages().SetTranslations({});
    // The third argument is used only where the error has no sentence of its own. ENOSPC leaves it
    // out, while EIO ends in ": Stream write error", the caller's words and not the system's
    // "Input/output error".
    EXPECT_EQ(WriteFailureText(c.folder, c.error, "Stream write error"), c.english);
    Messages().SetTranslations(german->Messages);
    EXPECT_EQ(WriteFailureText(c.folder, c.error, "Stream write error"), c.german);
  }
  // Leaves English behind for the tests that follow in this process.
  Messages().SetTranslations({});
}

// An exception of the lower libraries is said by its cause, in the program's language: the
// stream calls below fail as the system makes them fail (a write into /dev/full, a file past the
// process's file-size limit, a memory stream asked for more than any memory, a read of a folder)
// or as memory runs out; only what no cause is known for keeps its words.
TEST(ReasonText, AnExceptionOfTheLowerLibrariesIsSaidByItsCause) {
  const std::optional<TLanguageFile> german =
      LoadLanguageFile(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng");
  // The German texts are read through this optional in every round below.
  ASSERT_TRUE(german);
  // Serves as the place for the limited file, as the folder that is read like a file and as the
  // parent of the missing name. The cases hold it by reference, so it has to be declared before
  // them and outlast the loop.
  const kestrava::test::TempDir dir;
  // 64 KiB, well past the 1024 bytes that the file-size case allows. What the bytes are does not
  // matter.
  const std::vector<uint8_t> block(64 * 1024, 7);
  // The exception fail throws, caught.
  const auto thrown = [](const std::function<void()>& fail) -> std::unique_ptr<std::exception> {
    // The order of the handlers matters: the two special types come before std::exception, their
    // base, which would otherwise catch them too and reduce them to their words.
    try {
      fail();
    } catch (const EStreamError& e) {
      // Copied under its own type, so that the functions that turn it into a reason still find an
      // EStreamError behind the std::exception reference. A copy made as std::exception would lose
      // the type and the error with it.
      return std::make_unique<EStreamError>(e);
    } catch (const std::bad_alloc&) {
      // A fresh object will do, because std::bad_alloc says all it has to say by its type.
      return std::make_unique<std::bad_alloc>();
    } catch (const std::exception& e) {
      // Anything else keeps its words alone, in a type that names no cause.
      return std::make_unique<std::runtime_error>(e.what());
    }
    // Null means that fail returned without throwing; the loop treats that as a failed test.
    return nullptr;
  };
  // The name goes into the trace, fail provokes the exception, and the two texts are what the
  // exception has to become.
  struct Case {
    const char* name;
    std::function<void()> fail;
    // Chooses between IEWriteFailure and IEReadFailure. The exception alone does not settle the
    // wording: the sentences differ in "could not be read" and "could not be written".
    bool writing;
    const char* english;
    const char* german;
  };
  // The lambdas only run in the loop, one at a time, and most of them capture dir and block by
  // reference. The streams are given no folder name, so the expected sentences are the ones
  // without a folder, such as "The disk is full."
  const Case cases[] = {
      {"a full disk",
       [&] {
         // Linux lets /dev/full be opened for writing like a file but answers every write with
         // ENOSPC, which gives a full disk without filling one.
         THandleStream full(::open("/dev/full", O_WRONLY | O_CLOEXEC), true);
         full.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
       },
       true, "The disk is full.", "Der Datenträger ist voll."},
      {"a file-size limit",
       [&] {
         THandleStream file(::open((dir / "limited").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600),
                            true);
         // Set after the file is open and gone at the end of the lambda, so that the other cases
         // write without it. The block of 65536 bytes cannot fit into 1024, and the sentence
         // expected is the one for EFBIG without a folder.
         const kestrava::test::FileSizeLimit limit(1024);
         file.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
       },
       true, "The file is larger than a file may be on its disk.",
       "Die Datei ist größer, als eine Datei auf ihrem Datenträger sein darf."},
      {"a memory stream that cannot grow",
       [&] {
         TMemoryStream memory;
         // 1 << 41 is 2199023255552, or 2 TiB. Writing 32 bytes there would need a buffer of 2 TiB
         // and 32 bytes, so a tiny write is enough to make the growth fail.
         memory.SetPosition(int64_t{1} << 41);
         memory.WriteBuffer(block.data(), 32);
       },
       true, "There is not enough memory.", "Es ist nicht genug Arbeitsspeicher frei."},
      {"memory that cannot be had", [] { throw std::bad_alloc(); }, true,
       "There is not enough memory.", "Es ist nicht genug Arbeitsspeicher frei."},
      {"a folder read as a file",
       [&] {
         // A folder can be opened read-only; it is the read that fails, with EISDIR. That error
         // has no sentence of its own, so the system's "Is a directory" follows the colon in both
         // languages.
         THandleStream folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC), true);
         uint8_t byte = 0;
         folder.ReadBuffer(&byte, 1);
       },
       false, "It could not be read: Is a directory",
       "Sie konnte nicht gelesen werden: Is a directory"},
      {"a file that is not there",
       [&] {
         TMemoryStream memory;
         // LoadFromFile opens the file itself, so here the error comes from opening and not from
         // reading: ENOENT, which has its own sentence.
         memory.LoadFromFile((dir / "missing").string());
       },
       false, "There is no such file.", "Diese Datei gibt es nicht."},
      {"data that ends early",
       [] {
         // Two bytes are there and four are asked for. No system call fails, so there is no error
         // number to go by, and the stream's own "Stream read error" is what remains to be said.
         const uint8_t data[2] = {1, 2};
         TCustomMemoryStream short_(data, 2);
         uint8_t back[4];
         short_.ReadBuffer(back, 4);
       },
       false, "It could not be read: Stream read error",
       "Sie konnte nicht gelesen werden: Stream read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exception is caught before either language is set, so what it carries cannot depend on
    // the translations in use.
    const std::unique_ptr<std::exception> e = thrown(c.fail);
    // The next line dereferences the pointer, so a call that did not throw has to stop the test
    // here.
    ASSERT_NE(e, nullptr);
    // One reason serves both languages: the cause is worked out here, once, and the wording
    // follows in ReasonText.
    const TIEReason reason = c.writing ? IEWriteFailure(*e) : IEReadFailure(*e);
    Messages().SetTranslations({});
    EXPECT_EQ(ReasonText(reason), c.english);
    Messages().SetTranslations(german->Messages);
    EXPECT_EQ(ReasonText(reason), c.german);
  }
  // Puts English back, as the other tests of the table do.
  Messages().SetTranslations({});
}

}  // namespace
