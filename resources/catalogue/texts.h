#pragma once

// The catalogue of the texts the user reads, UTF-8, each under its name.
// It is data only and links nothing, so every layer, platform/ included,
// may take its texts from here. Code names a text and never spells one: a
// second language is a second set of these names.

#include <string>

namespace glimmerbox::texts {

// Messages about files that could not be written and sound that could not be
// had. "%1" stands for a file or folder name, "%2" for the reason.
inline constexpr char kMovieWriteFailed[] =
    "キャプチャファイル %1 への書き込みに失敗しました。録画を停止しました。\n%2";
inline constexpr char kContainerRefusesCompressor[] =
    "%1 のファイルには圧縮形式 %2 の映像を保存できません。\n"
    "ファイル名を .avi にするか、別の圧縮形式を選んでください。";
// The container of a name that does not carry uncompressed frames, with the
// compressors it does carry ("%2", a list) and the offer to choose one.
inline constexpr char kContainerWantsCompressor[] =
    "%1 のファイルには未圧縮の映像を保存できません。\n"
    "%1 に保存できる圧縮形式: %2\n"
    "圧縮形式を選んで録画しますか？ (.avi のファイルには未圧縮のまま保存できます)";
inline constexpr char kMovieOpenFailed[] = "キャプチャファイル %1 のオープンに失敗しました。\n%2";
inline constexpr char kMovieStartFailed[] =
    "キャプチャファイル %1 に書き込めないため、録画を開始できません。\n%2";
inline constexpr char kStillWriteFailed[] = "静止画ファイル %1 の保存に失敗しました。\n%2";
inline constexpr char kFolderNotMade[] = "フォルダ %1 を作成できません。\n%2";
inline constexpr char kNameTooLong[] = "ファイル名が長すぎます。\n%1";
inline constexpr char kSoundNotOpened[] =
    "録音デバイスを開けませんでした。音声なしで録画を続けます。";
inline constexpr char kSoundStopped[] =
    "録音デバイスからの音声が途絶えました。以降は音声なしで録画を続けます。";
inline constexpr char kSoundTooFast[] =
    "録音デバイスが実際の時間より速く音声を送ってきます。実在の録音デバイスではない可能性が"
    "あります。音声は時間に合わせて記録します。";
// One of two sound sources mixed into the movie is gone, or was not there at
// the start, while the other still gives sound; %1 is the source's name.
inline constexpr char kSoundSourceLost[] =
    "録音ソース %1 からの音声が途絶えました。以降はもう一方のソースの音声だけで録画を続けます。";
inline constexpr char kSoundSourceMissing[] =
    "録音ソース %1 が見つかりません。もう一方のソースの音声だけで録画します。";
inline constexpr char kSettingsKeptAside[] =
    "設定ファイル %1 を読み取れなかったため、%2 に移して既定の設定で起動しました。";
inline constexpr char kSettingsUnreadable[] =
    "設定ファイル %1 を読み取れないため、既定の設定で起動しました。設定は保存されません。";
inline constexpr char kSettingsNotSaved[] = "設定ファイル %1 に設定を保存できませんでした。\n%2";
inline constexpr char kCompressionFailed[] = "圧縮に失敗しました。";
// The desktop's screen sharing (Wayland desktops).
inline constexpr char kScreenShareRefused[] =
    "画面の共有が許可されなかったため、録画を開始できません。";
inline constexpr char kScreenShareUnavailable[] =
    "デスクトップの画面共有を利用できないため、録画を開始できません。\n%1";
// "%1" names the step of the screen sharing that failed, "%2" how.
inline constexpr char kScreenShareFailed[] =
    "デスクトップの画面共有 (%1) に失敗したため、録画を開始できません。\n%2";
inline constexpr char kScreenShareNoPicture[] =
    "デスクトップの画面共有から映像が届かないため、録画を開始できません。";
inline constexpr char kScreenShareEnded[] = "画面の共有が終了したため、録画を停止しました。";

// The steps of the screen sharing, for "%1" of kScreenShareFailed, and how
// one failed, for its "%2" (kPortalError's "%1" is the portal's own words).
inline constexpr char kStepBus[] = "セッションバスへの接続";
inline constexpr char kStepCreateSession[] = "セッションの作成";
inline constexpr char kStepSelectSources[] = "画面の選択";
inline constexpr char kStepStart[] = "共有の開始";
inline constexpr char kStepPipeWire[] = "PipeWire への接続";
inline constexpr char kNoSessionBus[] = "セッションバスに接続できません。";
inline constexpr char kNoPortal[] =
    "画面共有のポータル (org.freedesktop.portal.Desktop) がありません。";
inline constexpr char kPortalNoAnswer[] = "ポータルが時間内に応答しませんでした。";
inline constexpr char kPortalWentAway[] = "ポータルが応答の前に終了しました。";
inline constexpr char kPortalBadAnswer[] = "ポータルの応答に必要な情報がありません。";
inline constexpr char kPortalError[] = "ポータルがエラーを返しました (%1)。";
inline constexpr char kNoStream[] = "ストリームに接続できません。";

// The movie writer.
inline constexpr char kVideoStreamFailed[] = "ビデオストリームのオープンに失敗しました。";
inline constexpr char kSoundStreamFailed[] = "オーディオストリームのオープンに失敗しました。";

// Sequential file names.
inline constexpr char kNoCaptureFolder[] = "キャプチャフォルダ名が指定されていません。";
inline constexpr char kNumberWrapped[] = "ファイル番号が最大値に達しました。0にリセットします。";

// The data exchange of the dialogs: a number that is refused. In the range
// text "%1" is the lowest value and "%2" the highest.
inline constexpr char kNotUnsigned[] = "正の整数を入力してください。";
inline constexpr char kNotSigned[] = "整数を入力してください。";
inline constexpr char kNotInRange[] = "%1 から %2 までの整数を入力してください。";

// The folder chooser's title.
inline constexpr char kChooseFolderTitle[] = "ディレクトリの選択";

// The compressor chooser. The quality and key frame fields show the
// "default" text, the data rate field the "none" text, at their lowest value.
inline constexpr char kCompressorChoiceTitle[] = "ビデオの圧縮";
inline constexpr char16_t kUncompressed[] = u"全フレーム（未圧縮）";
inline constexpr char kCompressorLabel[] = "圧縮プログラム:";
inline constexpr char kKeyFrameLabel[] = "キーフレーム間隔:";
inline constexpr char kKeyFrameUnit[] = "フレーム";
inline constexpr char kDataRateLabel[] = "データレート:";
inline constexpr char kDataRateUnit[] = "KB/秒";
inline constexpr char kQualityLabel[] = "品質:";
inline constexpr char kFieldDefault[] = "既定";
inline constexpr char kFieldNone[] = "なし";
inline constexpr char kCancel[] = "キャンセル";

// The codecs' display names that are not product names alone.
inline constexpr char16_t kFfv1Description[] = u"FFV1 (可逆圧縮)";

// The about box and the sound format dialog. The two lists are a drop-down
// list's entries, one a line, in the order of kSamplingRates and the sample
// types.
inline constexpr char kOk[] = "OK";
inline constexpr char kMono[] = "Mono";
inline constexpr char kStereo[] = "Stereo";
inline constexpr char kSamplingRateList[] =
    " 8000Hz\n11025Hz\n12000Hz\n16000Hz\n22050Hz\n24000Hz\n32000Hz\n44100Hz\n48000Hz";
inline constexpr char kSampleTypeList[] = "8bit PCM\n16bit PCM\nG.711 u-Law\nG.711 A-Law";
inline constexpr char kAboutCaption[] = "Glimmerboxのﾊﾞｰｼﾞｮﾝ情報";
inline constexpr char kSoundFormatCaption[] = "サウンドの形式";
inline constexpr char kCancelShort[] = "ｷｬﾝｾﾙ";
inline constexpr char kChannels[] = "チャネル";
inline constexpr char kSamplingRate[] = "サンプリングレート";
inline constexpr char kSampleType[] = "サンプルタイプ";

// The main dialog: its tabs and the status bar's menu.
inline constexpr char kMainTab[] = "メイン";
inline constexpr char kMovieTab[] = "動画";
inline constexpr char kStillTab[] = "静止画";
inline constexpr char kCommonTab[] = "共通";
inline constexpr char kExtraTab[] = "拡張";
inline constexpr char kOpenFolder[] = "フォルダを開く";

// The movie and still bars: state, refusals and the save dialogs' file types.
inline constexpr char kRecording[] = "動画録画中";
inline constexpr char kPaused[] = "一時停止中";
inline constexpr char kNoCaptureFileName[] = "キャプチャファイル名が指定されていません。";
inline constexpr char kExtensionNotUsable[] = "指定された拡張子は利用できません。";
inline constexpr char kAviFiles[] = "AVIファイル";
inline constexpr char kMkvFiles[] = "MKVファイル";
inline constexpr char kMp4Files[] = "MP4ファイル";
inline constexpr char kBmpFiles[] = "BMPファイル";
inline constexpr char kJpegFiles[] = "JPEGファイル";

// The common page: the pointer and the capture area's place and size. The
// capture window's title is also the name of the common page's group.
inline constexpr char kCaptureWindowTitle[] = "Display Capture Window";
inline constexpr char kCaptureCursor[] = "マウスカーソルのキャプチャ";
inline constexpr char kPlace[] = "位置";
inline constexpr char kSize[] = "サイズ";
inline constexpr char kArrowUp[] = "↑";
inline constexpr char kArrowDown[] = "↓";
inline constexpr char kArrowLeft[] = "←";
inline constexpr char kArrowRight[] = "→";

// The extra page's hot keys: the keys that work the movie and still buttons
// while another program has the focus. The still key's label is
// kStillCapture, the still button's own name.
inline constexpr char kHotKeyGroup[] = "グローバルホットキー";
inline constexpr char kUseHotKeys[] = "ホットキーで操作する";
inline constexpr char kHotKeyStartStop[] = "録画開始/停止";
inline constexpr char kHotKeyPauseResume[] = "一時停止/再開";
// What became of the keys, on the page (and in a box at start when one
// fails); "%1" is one key or several joined by kListSeparator.
inline constexpr char kHotKeysWorking[] = "ホットキーは他のプログラムの使用中も働きます。";
inline constexpr char kHotKeyTaken[] = "%1 は他のプログラムが使用中のため使えません。";
inline constexpr char kHotKeyUnusable[] = "%1 はこのキーボードでは使えません。";
inline constexpr char kHotKeyDuplicate[] = "%1 は別の操作と同じキーのため使えません。";
inline constexpr char kHotKeyRefused[] = "%1 をデスクトップが登録しませんでした。";
inline constexpr char kHotKeysWaiting[] = "デスクトップにホットキーの登録を求めています…";
inline constexpr char kHotKeysNoDisplay[] =
    "X サーバーに接続できないため、ホットキーは使えません。";
inline constexpr char kHotKeysNoPortal[] =
    "このデスクトップではホットキーのポータル (GlobalShortcuts) "
    "が使えないため、ホットキーは使えません。";
inline constexpr char kListSeparator[] = "、";

// The extra page's tray icon group.
inline constexpr char kTrayGroup[] = "トレイアイコン";
inline constexpr char kShowTrayIcon[] = "トレイにアイコンを表示する";
inline constexpr char kHideWhileRecording[] = "録画中はメインウィンドウを隠す";
inline constexpr char kNoTray[] =
    "このデスクトップにはトレイがないため、アイコンは表示されません。";

// The movie page. kCompressorShown's "%1" is the compressor's name.
inline constexpr char kVideoGroup[] = "ビデオ";
inline constexpr char kSetUp[] = "設定";
inline constexpr char kFrameRateLabel[] = "フレームレート(/秒)";
inline constexpr char kSoundGroup[] = "サウンド";
inline constexpr char kSoundSource[] = "録音ソース";
inline constexpr char kSoundFormatLabel[] = "音声の形式";
inline constexpr char kUnknown[] = "(不明)";
inline constexpr char kCompressorShown[] = "圧縮: %1";

// The sound source group (the extra page): the sound server's sources movies
// record, one or two mixed. kSoundSourceNotFound's "%1" is a chosen source's
// name that the server does not have.
inline constexpr char kSoundSourceGroup[] = "録音ソース (サウンドサーバー)";
inline constexpr char kSoundSourceLabel[] = "録音:";
inline constexpr char kSoundMixLabel[] = "ミックス:";
inline constexpr char kSoundSourceDefault[] = "既定の録音デバイス";
inline constexpr char kSoundMixNone[] = "なし";
inline constexpr char kSoundSourceRefresh[] = "一覧を更新";
inline constexpr char kSoundSourceNotFound[] = "%1 (見つかりません)";

// Sequential names (the movie and still pages).
inline constexpr char kSequentialNames[] = "連番ファイル名指定";
inline constexpr char kFolder[] = "フォルダ";
inline constexpr char kBrowse[] = "…";
inline constexpr char kSubfolders[] = "6桁番号の上位3桁でサブフォルダ化";
inline constexpr char kPrefix[] = "プレフィックス";
inline constexpr char kSixDigits[] = "6桁番号";

// The preview and still pages.
inline constexpr char kPreview[] = "プレビュー";
inline constexpr char kMovieCapture[] = "動画キャプチャ";
inline constexpr char kStillCapture[] = "静止画キャプチャ";
inline constexpr char kFormat[] = "形式";
inline constexpr char kJpegQuality[] = "JPEG品質";
inline constexpr char kQualityRange[] = "(低:0-100:高)";
inline constexpr char kShutterSound[] = "シャッター効果音再生";
// The string table (resources/strings.h: LoadResourceString): the window
// menu's about item and the toolbar's tips.
inline constexpr char kMenuAbout[] = "Glimmerbox のﾊﾞｰｼﾞｮﾝ情報(&A)...";
inline constexpr char kTipStartMovie[] = "動画キャプチャ開始";
inline constexpr char kTipStopMovie[] = "動画キャプチャ停止";
inline constexpr char kTipPauseMovie[] = "動画キャプチャ一時停止";
inline constexpr char kTipMovieName[] = "動画ファイル名指定";
inline constexpr char kTipStill[] = "静止画キャプチャ";
inline constexpr char kTipStillName[] = "静止画ファイル名指定";
inline constexpr char kTipSound[] = "音声キャプチャON/OFF";

// The tray icon: the text under the pointer (the program's state filled in)
// and the menu's entries beyond the toolbar's tips.
inline constexpr char kTrayToolTip[] = "Glimmerbox: %1";
inline constexpr char kTrayIdle[] = "待機中";
inline constexpr char kTrayShowWindow[] = "ウィンドウを表示";
inline constexpr char kTrayQuit[] = "終了";

// The command line (resources/strings.h), with Qt's "%1"/"%2" for .arg().
inline constexpr char kVersion[] = "Glimmerbox Version 2.6\n";
inline constexpr char kScreenInUse[] = "画面の読み取り: %1\n";
inline constexpr char kUsage[] =
    "使い方: glimmerbox [オプション]\n"
    "キャプチャウィンドウの穴から見える画面を AVI 動画に録画し、"
    "静止画を BMP または JPEG で保存します。\n"
    "\n"
    "オプション:\n"
    "  -h, --help     この使い方を表示して終了します\n"
    "  -V, --version  バージョンと画面の読み取り方 (x11 または portal) を表示して終了します\n"
    "  --screen=x11|portal\n"
    "                 画面を X サーバーから直接読むか (x11)、デスクトップの画面共有\n"
    "                 (portal、Wayland デスクトップ) で読むかを指定します。既定は\n"
    "                 環境変数 GLIMMERBOX_SCREEN、なければセッションの種類で決まります\n"
    "\n"
    "設定ファイル: $XDG_CONFIG_HOME/Quillfen/Glimmerbox.reg "
    "(既定は ~/.config/Quillfen/Glimmerbox.reg)\n";
inline constexpr char kBadArgument[] = "glimmerbox: 不明な引数です: '%1'\n";
inline constexpr char kDisplayNotSet[] = "(未設定)";
inline constexpr char kNoXServer[] =
    "glimmerbox: X サーバーに接続できません (DISPLAY=%1)。\n"
    "Glimmerbox は X11 の画面を録画します。デスクトップのセッション (Wayland "
    "では XWayland) で起動するか、DISPLAY に X サーバーを設定してください。\n"
    "glimmerbox: cannot connect to an X server (DISPLAY=%1). Glimmerbox records an "
    "X11 screen: start it in a desktop session (XWayland under Wayland) or set "
    "DISPLAY to an X server.\n";
inline constexpr char kShallowScreen[] =
    "glimmerbox: 画面の色数が16ビット未満 (%2 ビット, DISPLAY=%1) のため、起動できません。"
    "16 ビット以上の画面で起動してください。\n"
    "glimmerbox: the screen has %2 bits per pixel (DISPLAY=%1); Glimmerbox needs 16 "
    "or more.\n";
inline constexpr char kNoFrameFormat[] = "画面の色数が16ビット未満のため、動画を録画できません。";

// Why a file operation failed (texts::ReasonFor, by errno).
inline constexpr char kReasonNoSpace[] = "ディスクの空き容量が不足しています。";
inline constexpr char kReasonReadOnly[] = "読み取り専用の場所には書き込めません。";
inline constexpr char kReasonDenied[] = "アクセスが拒否されました。";
inline constexpr char kReasonPathTooLong[] = "パス名が長すぎます。";
inline constexpr char kReasonNoFolder[] = "フォルダが見つかりません。";
inline constexpr char kReasonNotAFolder[] = "パスの途中にフォルダでないものがあります。";
inline constexpr char kReasonIoError[] = "入出力エラーが発生しました。";
inline constexpr char kReasonIsAFolder[] = "同じ名前のフォルダがあります。";
inline constexpr char kReasonNotAFile[] =
    "通常のファイルではありません (名前付きパイプやデバイスなど)。";
inline constexpr char kReasonLocked[] = "別のプログラムが書き込み中です。";
inline constexpr char kReasonWriteFailed[] = "書き込みに失敗しました。";

// The text with "%1" and "%2" replaced (a name that itself holds "%2" is
// left as it is).
inline std::string Fill(const char* text, const std::string& first,
                        const std::string& second = {}) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace glimmerbox::texts
