// The HWP worker and its path job, driven through a scripted word processor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_path_job.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/page_render.hpp"
#include "documents/hwp/scripted_hwp.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScriptedHwp;
using platform::Variant;

// Runs the worker and its path job against a scripted word processor that logs its calls. A test
// sets what opening, printing and saving answer, starts a job through runHwpPathJob or
// runOnHwpWorker, then reads the log, the created and ended objects and the files. SetUp puts the
// scripted automation into the App before it starts the worker, and the tests that restart the
// worker keep that order. The first tests follow a document through opening and the output routes;
// the later ones follow the object through reuse, replacement, time limits and the end of the
// worker.
struct WorkerFixture : ::testing::Test {
    test::TempHome home;
    std::shared_ptr<ScriptedHwp> hwp = std::make_shared<ScriptedHwp>();
    std::unique_ptr<App> app = std::make_unique<App>();
    fs::path dir = home.tmp() / "docs";

    void SetUp() override {
        fs::create_directories(dir);
        app->hwpAutomation = hwp->automation();
        startHwpWorker(*app);
    }
    void TearDown() override { app.reset(); }

    // The default content is no real document; a test that needs a job to succeed scripts the save
    // that writes the output.
    fs::path file(const std::string& name, const std::string& bytes = "HWP document bytes") {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
};

// A missing file reads as an empty string, so compare with expected content rather than test for
// emptiness alone.
std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A small PNG of the given size, as the word processor's page pictures are.
void writePng(const fs::path& p, int w, int h, std::uint8_t shade) {
    // Four bytes for each pixel, so 8 by 8 makes 256. The shade fills all four channels, alpha
    // included.
    pages::Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, shade)};
    ASSERT_TRUE(pages::writePng(image, p));
}

TEST_F(WorkerFixture, NoAutomationObjectFailsTheJobWithoutTouchingFiles) {
    // Makes both program names fail; the job gives up only after trying each, as the log shows
    // below.
    hwp->createFails = true;
    const auto in = file("a.hwp");
    const auto answer = runHwpPathJob(*app, "변환", in.string(), (dir / "out.pdf").string(), "pdf", 10s);
    EXPECT_EQ(answer.error, "한컴워드 COM 객체 생성 실패");
    EXPECT_TRUE(hwp->logged("create HWPFrame.HwpObject"));
    EXPECT_TRUE(hwp->logged("create Hwp.HwpObject"));
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

TEST_F(WorkerFixture, ADocumentThatOpensNeitherWayFailsAndQuitsTheObject) {
    // There are two ways to open a document, the Open call and the FileOpen action. Both must
    // refuse before the job fails.
    hwp->openAnswer = false;
    hwp->openActionAnswer = false;
    const auto in = file("a.hwp");
    const auto answer = runHwpPathJob(*app, "변환", in.string(), (dir / "out.pdf").string(), "pdf", 10s);
    EXPECT_EQ(answer.error, "HWP 파일 열기 실패");
    // The action is tried once and not repeated.
    EXPECT_EQ(hwp->count("HAction.Execute(FileOpen"), 1u);
    EXPECT_TRUE(hwp->logged("Quit()"));
    EXPECT_TRUE(hwp->running().empty()) << "the worker's process outlived its job";
}

TEST_F(WorkerFixture, TheObjectIsSetUpAndOpensAPrivateCopyInTheDocumentsFormat) {
    hwp->saveAs = [](const std::string& f, const std::string&) {
        std::ofstream(f) << "text";
        return Variant(true);
    };
    // The capital extension must still select the HWPX format, and the private copy gets it in
    // small letters.
    for (const char* name : {"양식.HWPX", "b.hwp"}) {
        const auto in = file(name);
        const auto answer = runHwpPathJob(*app, "변환", in.string(), (dir / "out.txt").string(), "txt", 10s);
        EXPECT_EQ(answer.error, "");
    }
    const auto log = hwp->log();
    EXPECT_TRUE(hwp->logged("RegisterModule(FilePathCheckDLL,FilePathCheckerModule)"));
    EXPECT_TRUE(hwp->logged("SetMessageBoxMode(1)"));
    EXPECT_TRUE(hwp->logged("put Visible=false"));
    std::vector<std::string> opens;
    for (const auto& e : log)
        if (e.starts_with("Open(")) opens.push_back(e);
    // Fatal, because both entries are read by index below.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_TRUE(opens[0].find("/work.hwpx,HWPX,forceopen:true)") != std::string::npos) << opens[0];
    EXPECT_TRUE(opens[0].find("/hwpwork_") != std::string::npos) << opens[0];
    EXPECT_TRUE(opens[1].find("/work.hwp,HWP,forceopen:true)") != std::string::npos) << opens[1];
    // The private copy is gone with its folder.
    const auto folder = fs::path(opens[0].substr(5)).parent_path();
    // The folder was cut out of the log entry: dropping the five characters of "Open(" leaves the
    // path, and its parent is the private folder.
    EXPECT_FALSE(fs::exists(folder));
    // The object of the first job served the second, and each document was cleared after its job.
    EXPECT_EQ(hwp->created(), 1);
    EXPECT_EQ(hwp->count("Clear(1)"), 2u);
    EXPECT_EQ(hwp->count("Quit()"), 0u);
}

TEST_F(WorkerFixture, GuttersAreResetInAtMostFiftySections) {
    // Ten sections more than the limit, so the last ten keep their gutter setting.
    hwp->sections = 60;
    hwp->saveAs = [](const std::string& f, const std::string&) {
        // Four bytes are accepted from a save; the minimum size in the next test concerns printed
        // files.
        std::ofstream(f) << "%PDF";
        return Variant(true);
    };
    const auto in = file("a.hwp");
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), (dir / "o.pdf").string(), "pdf", 10s).error, "");
    EXPECT_EQ(hwp->count("HAction.Execute(PageSetup"), 50u);
    EXPECT_EQ(hwp->count("put PageDef.GutterType=0"), 50u);

    hwp->sections = 3;
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), (dir / "o.pdf").string(), "pdf", 10s).error, "");
    // The counts run on over both jobs: 50 from the first and 3 from this one.
    EXPECT_EQ(hwp->count("HAction.Execute(PageSetup"), 53u);
}

TEST_F(WorkerFixture, APrintedPdfTooSmallIsDeletedAndTheSaveFormatWritesTheFile) {
    std::vector<std::string> seenBeforeSave;
    hwp->print = [](const std::string& f, std::int64_t device) {
        // Device 3 refuses outright, while any other device reports success but writes only four
        // bytes. Neither gives a usable PDF, so the save has to follow.
        if (device == 3) return Variant(false);
        std::ofstream(f) << "tiny";  // under 1000 bytes: not trusted
        return Variant(true);
    };
    hwp->saveAs = [&](const std::string& f, const std::string& format) {
        // Records whether the small printed file is still there when the save begins. Left in
        // place, it could pass for the result of a save that wrote nothing.
        seenBeforeSave.push_back(fs::exists(f) ? "left" : "gone");
        EXPECT_EQ(format, "PDF");
        std::ofstream(f) << std::string(2000, 'p');
        return Variant(true);
    };
    const auto in = file("a.hwp");
    const auto out = dir / "out.pdf";
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), out.string(), "pdf", 60s).error, "");
    // A single entry also shows that the save ran once.
    EXPECT_EQ(seenBeforeSave, std::vector<std::string>{"gone"});
    EXPECT_EQ(fs::file_size(out), 2000u);
    EXPECT_TRUE(hwp->logged("put HPrint.PrintDevice=Microsoft Print to PDF"));
}

TEST_F(WorkerFixture, TextTriesTheDirectSaveFirstThenTheFormatsInOrder) {
    std::vector<std::string> formats;
    hwp->saveAs = [&](const std::string& f, const std::string& format) {
        // Notes each format before answering, so refused ones are listed too.
        formats.push_back(format);
        if (format != "TXT") return Variant(false);
        std::ofstream(f) << "본문";
        return Variant(true);
    };
    const auto in = file("a.hwp");
    EXPECT_EQ(runHwpPathJob(*app, "추출", in.string(), (dir / "out.txt").string(), "txt", 10s).error, "");
    // The direct save asks for TXT as well, as the last check shows, but it is not in this list,
    // which holds only the formats that reached the hook.
    EXPECT_EQ(formats, (std::vector<std::string>{"UTF8", "UNICODE", "TXT"}));
    const auto log = hwp->log();
    const auto direct = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.starts_with("SaveAs("); });
    const auto first = std::find_if(log.begin(), log.end(), [](const auto& e) { return e.starts_with("HAction.Execute(FileSaveAs_S"); });
    ASSERT_NE(direct, log.end());
    // Compares positions in the log: the direct call must stand before the first save action.
    EXPECT_LT(direct, first);
    EXPECT_TRUE(direct->ends_with(",TXT,)")) << *direct;
}

TEST_F(WorkerFixture, NoRouteMakingTheFileFailsWithTheOutputType) {
    const auto in = file("a.hwp");
    // The test sets no print or save hook, so no route produces a file. The error begins with the
    // output type as it was passed in.
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), (dir / "o.png").string(), "image", 30s).error, "image 저장 실패");
    // The document is cleared even though its save failed.
    EXPECT_TRUE(hwp->logged("Clear(1)"));
}

// A page of one colour in the given size, so the pages of a job can differ in width and height.
std::string pageSvg(int w, int h) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"#c00\"/></svg>";
}

TEST_F(WorkerFixture, ImagePagesAreStitchedIntoOneTallPngEvenFromBmpPages) {
    hwp->saveAs = [](const std::string& f, const std::string& format) {
        // Refusing the other formats makes the job go on until it asks for BMP.
        if (format != "BMP") return Variant(false);  // this word processor writes BMP pages only
        const fs::path target(f);
        int i = 1;
        // Different widths and heights show how the sizes are combined when the pages are joined.
        for (auto [w, h] : {std::pair{30, 10}, {50, 20}, {40, 5}}) {
            // For out.bmp this gives out1.bmp, out2.bmp and out3.bmp in the same folder; nothing
            // is written at the requested path itself.
            const auto name = target.parent_path() / (target.stem().string() + std::to_string(i++) + target.extension().string());
            EXPECT_TRUE(pages::writeImage(pageSvg(w, h), "BMP", name));
        }
        return Variant(true);
    };
    const auto in = file("a.hwp");
    // Pages land beside "out.bmp"; the joined result at that path is a PNG.
    const auto out = dir / "out.bmp";
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), out.string(), "image", 30s).error, "");
    auto joined = pages::readImage(out);
    ASSERT_TRUE(joined) << joined.error().message;
    // The width is that of the widest page, 50 out of 30, 50 and 40. The height is the sum 10 + 20
    // + 5 = 35.
    EXPECT_EQ(joined->width, 50);
    EXPECT_EQ(joined->height, 35);
    // The content is PNG although the path ends in .bmp.
    EXPECT_EQ(bytesOf(out).substr(1, 3), "PNG");
}

TEST_F(WorkerFixture, OnePageWrittenBesideTheOutputIsRenamedAndPagesLeaveAMarker) {
    hwp->saveAs = [](const std::string& f, const std::string& format) {
        if (format != "PNG") return Variant(false);
        const fs::path target(f);
        // Reports success but writes out001.png instead of out.png, so the job has to find the
        // page beside its target.
        writePng(target.parent_path() / (target.stem().string() + "001.png"), 8, 8, 10);
        return Variant(true);
    };
    const auto in = file("a.hwp");
    const auto image = dir / "img" / "out.png";
    // Each half of the test has its own folder, so a page left by one run cannot be taken for the
    // other's.
    fs::create_directories(image.parent_path());
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), image.string(), "image", 30s).error, "");
    EXPECT_TRUE(fs::exists(image));
    // The page was moved to the requested name, not copied.
    EXPECT_FALSE(fs::exists(image.parent_path() / "out001.png"));

    const auto marker = dir / "pages" / "out.png";
    fs::create_directories(marker.parent_path());
    EXPECT_EQ(runHwpPathJob(*app, "변환", in.string(), marker.string(), "pages", 30s).error, "");
    // For the type "pages" the numbered files are the result and keep their names; the requested
    // path holds only this marker.
    EXPECT_EQ(bytesOf(marker), "ok");
    EXPECT_TRUE(fs::exists(marker.parent_path() / "out001.png"));
}

TEST(StitchImages, JoinsPngJpegAndBmpPagesIntoAPngAsWideAsTheWidest) {
    test::TempHome home;
    const fs::path dir = home.tmp();
    fs::create_directories(dir);
    // Every byte is 255, so this is an opaque white page, 4 wide and 3 high, whatever the
    // variable's name says.
    const pages::Image red{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 255)};
    ASSERT_TRUE(pages::writePng(red, dir / "p1.png"));
    // JPEG and BMP pages written from page drawings, as the word processor may save them.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="2"><rect width="6" height="2" fill="#00f"/></svg>)";
    ASSERT_TRUE(pages::writeImage(svg, "JPG", dir / "p2.jpg"));
    ASSERT_TRUE(pages::writeImage(svg, "BMP", dir / "p3.bmp"));
    ASSERT_TRUE(stitchImages({dir / "p1.png", dir / "p2.jpg", dir / "p3.bmp"}, dir / "all.png"));
    auto all = pages::readImage(dir / "all.png");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->width, 6);
    // The heights add up: 3 + 2 + 2 = 7.
    EXPECT_EQ(all->height, 7);
    // The narrower first page leaves the rest of its rows transparent.
    EXPECT_EQ(all->rgba[(0 * 6 + 5) * 4 + 3], 0);
    // Row 4, column 5, blue channel. The JPEG page fills rows 3 and 4, below the three rows of the
    // first page. JPEG is lossy, so the check asks for more than 200 and not for exactly 255.
    EXPECT_EQ(all->rgba[(4 * 6 + 5) * 4 + 2] > 200, true);  // blue from the JPEG page
    // One unreadable page fails the whole join.
    EXPECT_FALSE(stitchImages({dir / "missing.png"}, dir / "x.png"));
}

TEST_F(WorkerFixture, AHungCallTimesOutEndsTheWorkersProcessesAndTheNextJobGetsAFreshObject) {
    // A word-processor window of the teacher's own is running all along.
    hwp->others.push_back({77, 1, "Hwp.exe", 1});
    hwp->hangOn = "PageCount";
    // Set on the worker's thread and read on this one after the caller has stopped waiting, hence
    // atomic.
    std::atomic<bool> ran{false};
    const auto started = std::chrono::steady_clock::now();
    // The job hangs inside PageCount, so the lines after that call run only once the call has been
    // broken off.
    const std::string answer = runOnHwpWorker(*app, "한글 양식 채우기", 300ms, [&] {
        if (auto ok = ensureHwpObject(*app); !ok) return ok.error().message;
        (void)app->hwpObject->get("PageCount");
        ran = true;
        QuitHwp(*app);
        return std::string();
    });
    // The limit is given in whole seconds, cut down, so 300 ms appears as 0초.
    EXPECT_EQ(answer, "'한글 양식 채우기' 시간 초과(0초) — 한글 프로세스를 정리했습니다. 문서가 크거나 표가 많으면 HWPX 형식으로 다시 시도해 보세요");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // Exactly one process was ended, the worker's own; process 77 must survive although it has the
    // word processor's name.
    EXPECT_EQ(hwp->ended().size(), 1u);
    EXPECT_NE(hwp->ended()[0], 77);

    hwp->hangOn.clear();
    const std::string next = runOnHwpWorker(*app, "한글 양식 채우기", 5s, [&] {
        if (auto ok = ensureHwpObject(*app); !ok) return ok.error().message;
        QuitHwp(*app);
        return std::string();
    });
    EXPECT_EQ(next, "");
    // One object for the hung job and a fresh one for this job.
    EXPECT_EQ(hwp->created(), 2);
    EXPECT_TRUE(ran);  // the hung job went on once its call failed
    const auto gone = hwp->ended();
    EXPECT_EQ(std::count(gone.begin(), gone.end(), 77), 0) << "the teacher's window was ended";
}

// The texts are spelled out here because other tests compare answers with these functions, where a
// wrong wording would go unnoticed.
TEST(HwpTimeoutText, NamesTheLimitInWholeSeconds) {
    EXPECT_EQ(hwpTimeoutText("HWP 내보내기", 90s),
              "'HWP 내보내기' 시간 초과(90초) — 한글 프로세스를 정리했습니다. 문서가 크거나 표가 많으면 HWPX 형식으로 다시 시도해 보세요");
    EXPECT_EQ(hwpBusyText("한글 양식 채우기"),
              "다른 한글(HWP) 작업이 진행 중이라 '한글 양식 채우기'을(를) 시작하지 못했습니다. 잠시 후 다시 시도해 주세요");
}

TEST_F(WorkerFixture, WithOneJobRunningAndOneQueuedAThirdGetsTheBusyText) {
    std::promise<void> release;
    // Shared, because both blocking jobs wait on it and each lambda copy needs its own handle.
    auto gate = release.get_future().share();
    auto blocking = [gate] {
        gate.wait();
        return std::string();
    };
    // runOnHwpWorker blocks until its job has answered, so the two waiting callers need threads of
    // their own.
    auto first = std::async(std::launch::async, [&] { return runOnHwpWorker(*app, "한글 양식 채우기", 5s, blocking); });
    // Gives the first job time to start, so that the second is queued behind it. Both pauses
    // together stay far below the 5 s limit of the jobs.
    std::this_thread::sleep_for(100ms);
    auto second = std::async(std::launch::async, [&] { return runOnHwpWorker(*app, "한글 양식 채우기", 5s, blocking); });
    std::this_thread::sleep_for(100ms);
    // The job would return an empty string if it ran, so the busy text shows that it never
    // started.
    EXPECT_EQ(runOnHwpWorker(*app, "한글 양식 채우기", 200ms, blocking), hwpBusyText("한글 양식 채우기"));
    release.set_value();
    EXPECT_EQ(first.get(), "");
    // The queued job ran once the first one had finished.
    EXPECT_EQ(second.get(), "");
}

TEST_F(WorkerFixture, APanickingJobAnswersWithThePanicTextAndTheNextJobRuns) {
    // The return type is written out because a lambda that only throws would otherwise return
    // void.
    const std::string answer = runOnHwpWorker(*app, "x", 5s, []() -> std::string { throw std::runtime_error("boom"); });
    EXPECT_EQ(answer, "HWP worker panic: boom");
    // The string a job returns reaches the caller unchanged. Jobs use it for their error text, and
    // an empty string means success.
    EXPECT_EQ(runOnHwpWorker(*app, "x", 5s, [] { return std::string("second ran"); }), "second ran");
}

TEST_F(WorkerFixture, AStaleObjectIsReplacedBeforeTheNextUse) {
    const std::string answer = runOnHwpWorker(*app, "x", 5s, [&] {
        if (!ensureHwpObject(*app)) return std::string("first");
        hwp->staleBefore = 1;  // the first object stops answering
        if (!ensureHwpObject(*app)) return std::string("second");
        return std::string();
    });
    EXPECT_EQ(answer, "");
    EXPECT_EQ(hwp->created(), 2);
    // Version is the check that an existing object still answers. The first ensureHwpObject had no
    // object to ask and the replacement is not asked either, so one query is logged.
    EXPECT_EQ(hwp->count("get Version"), 1u);
}

TEST_F(WorkerFixture, TheProcessLimitEndsTheOldestOfTheWorkersOwnOnly) {
    hwp->others.push_back({77, 1, "Hwp.exe", 0});  // the teacher's, oldest of all
    // Six of the worker's processes that a failed end left running.
    const std::string answer = runOnHwpWorker(*app, "x", 5s, [&] {
        // Dropping the pointer without Quit leaves the process running, and the next round has to
        // create another object.
        for (int i = 0; i < 6; ++i) (void)ensureHwpObject(*app), app->hwpObject.reset();
        enforceHwpProcessLimit(*app, 4);
        return std::string();
    });
    EXPECT_EQ(answer, "");
    const auto ended = hwp->ended();
    // Creations 1..6: the limit ran before each creation too, so only the oldest ones went.
    EXPECT_EQ(hwp->running().size(), 4u);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), 77), 0);
    // Process numbers grow with each creation, so every ended process must be older than the
    // oldest one still running.
    for (pid_t pid : ended) EXPECT_LT(pid, hwp->running().front());
}

TEST_F(WorkerFixture, ADirectPathJobThatTimesOutEndsTheWorkersProcessesToo) {
    // The time limit here is that of runHwpPathJob itself, and the call hangs before the document
    // is even open.
    hwp->hangOn = "Open";
    const auto in = file("a.hwp");
    const auto answer = runHwpPathJob(*app, "HWP 변환", in.string(), (dir / "o.pdf").string(), "pdf", 300ms);
    // The kind sets a time limit apart from an ordinary failure, which the error text alone would
    // not do reliably.
    EXPECT_EQ(answer.kind, PathJobAnswer::Kind::TimedOut);
    EXPECT_EQ(hwp->ended().size(), 1u);
    hwp->hangOn.clear();
    hwp->saveAs = [](const std::string& f, const std::string&) {
        std::ofstream(f) << "%PDF";
        return Variant(true);
    };
    EXPECT_EQ(runHwpPathJob(*app, "HWP 변환", in.string(), (dir / "o.pdf").string(), "pdf", 10s).error, "");
    // Only the fresh object of the job that went well is left, kept for the next job.
    EXPECT_EQ(hwp->running().size(), 1u);
    // One object for the job that hung and one for the job that went well.
    EXPECT_EQ(hwp->created(), 2);
    EXPECT_FALSE(hwp->alive(hwp->ended()[0]));
}

// A worker whose object waits `keepIdle` for the next job.
struct KeptObject : WorkerFixture {
    // Replaces the worker from SetUp by one with the given idle time. The earlier worker ran no
    // job and created no object, and the script is shared, so the counts still begin at zero.
    void restartWith(std::chrono::milliseconds keepIdle) {
        app = std::make_unique<App>();
        app->hwpAutomation = hwp->automation();
        app->hwpAutomation.keepIdle = keepIdle;
        startHwpWorker(*app);
    }
    // Returns the error text of one simple conversion, empty on success. A good job leaves its
    // object waiting for the next one.
    std::string pdfJob() {
        hwp->saveAs = [](const std::string& f, const std::string&) {
            std::ofstream(f) << "%PDF";
            return Variant(true);
        };
        return runHwpPathJob(*app, "HWP 변환", file("a.hwp").string(), (dir / "o.pdf").string(), "pdf", 10s).error;
    }
    // Checks first and sleeps after, so a condition that already holds costs no time. It gives up
    // after 1000 rounds of 10 ms, about 10 s.
    bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(10ms))
            if (done()) return true;
        return false;
    }
};

TEST_F(KeptObject, JobsInARowShareOneObjectWhichIsQuitOnceIdle) {
    restartWith(1s);
    ASSERT_EQ(pdfJob(), "");
    ASSERT_EQ(pdfJob(), "");
    EXPECT_EQ(hwp->created(), 1);
    EXPECT_EQ(hwp->count("Open("), 2u);
    // Still running right after the second job; only the idle second that follows may end it.
    EXPECT_EQ(hwp->running().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return hwp->running().empty(); })) << "the idle object was kept";
    // Two jobs, one Quit: the object is closed when it becomes idle and not after each job.
    EXPECT_EQ(hwp->count("Quit()"), 1u);
    // The next job after the idle time starts a fresh one.
    ASSERT_EQ(pdfJob(), "");
    EXPECT_EQ(hwp->created(), 2);
}

TEST_F(KeptObject, AFailedPanickingOrTimedOutJobQuitsTheObjectItUsed) {
    using Failure = std::function<void(App&)>;
    // Each entry runs a job that takes the kept object and then ends badly in its own way,
    // checking the answer its caller gets.
    const std::vector<std::pair<const char*, Failure>> failures = {
        {"failed",
         [](App& a) {
             EXPECT_EQ(runOnHwpWorker(a, "x", 5s,
                                      [&a] {
                                          (void)ensureHwpObject(a);
                                          // A non-empty answer marks the job as failed, although
                                          // nothing went wrong with the object.
                                          return std::string("저장 실패");
                                      }),
                       "저장 실패");
         }},
        {"panicked",
         [](App& a) {
             EXPECT_EQ(runOnHwpWorker(a, "x", 5s,
                                      [&a]() -> std::string {
                                          (void)ensureHwpObject(a);
                                          throw std::runtime_error("boom");
                                      }),
                       "HWP worker panic: boom");
         }},
        {"timed out",
         [](App& a) {
             std::promise<void> release;
             // The job copies this handle, so it can go on waiting after its caller has given up.
             auto gate = release.get_future().share();
             EXPECT_EQ(runOnHwpWorker(a, "x", 300ms,
                                      [&a, gate] {
                                          (void)ensureHwpObject(a);
                                          // Holds the job until the caller has its timeout answer.
                                          gate.wait();
                                          return std::string();
                                      }),
                       hwpTimeoutText("x", 300ms));
             // The job itself then ends well; nobody waits for it any more, so its object still goes.
             release.set_value();
         }},
    };
    // Longer than the 10 s that waitUntil allows, so an object that goes in time was quit because
    // of the failure and not because it was idle.
    restartWith(30s);
    for (const auto& [what, failure] : failures) {
        SCOPED_TRACE(what);
        // Puts a kept object in place for the failing job to use.
        ASSERT_EQ(pdfJob(), "");
        const int created = hwp->created();
        const auto quits = hwp->count("Quit()");
        failure(*app);
        // The object may go after the caller has its answer, so this waits. Exactly one more Quit
        // is expected.
        EXPECT_TRUE(waitUntil([&] { return hwp->running().empty() && hwp->count("Quit()") == quits + 1; }));
        EXPECT_EQ(hwp->created(), created) << "the failing job used the kept object";
        ASSERT_EQ(pdfJob(), "");
        // The good job could not take over the old object and had to create one more.
        EXPECT_EQ(hwp->created(), created + 1);
    }
}

TEST_F(KeptObject, NoObjectOutlivesTheWorkerOrTheProgramsEnd) {
    // The long idle time rules out that the object ended by itself in the checks below.
    restartWith(30s);
    ASSERT_EQ(pdfJob(), "");
    ASSERT_EQ(hwp->running().size(), 1u);
    app.reset();  // the worker ends with the App
    // Checked without waiting: destroying the App must not return before the object is gone.
    EXPECT_TRUE(hwp->running().empty());
    // The script belongs to the fixture, so its log can still be read after the App is gone.
    EXPECT_EQ(hwp->count("Quit()"), 1u);

    // At the program's end the kept object goes at once, without waiting for the worker.
    restartWith(30s);
    ASSERT_EQ(pdfJob(), "");
    ASSERT_EQ(hwp->running().size(), 1u);
    stopHwpWorker(*app);
    EXPECT_TRUE(hwp->running().empty());
    // After the stop a new job is turned away with the busy text. It would have returned an empty
    // string had it run.
    EXPECT_EQ(runOnHwpWorker(*app, "x", 100ms, [] { return std::string(); }), hwpBusyText("x"));
}

}  // namespace
}  // namespace mv
