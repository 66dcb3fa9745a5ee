// Built-in English texts of the message table (see messages.h).
#include "app/model/messages.h"

#include <algorithm>
#include <unordered_map>

#include "core/ietempfiles.h"

namespace {

// clang-format off
constexpr TMessage kMessages[] = {
    // Main window: status, progress and page captions.
    {"MsgReady", "Ready"},
    {"MsgWait", "Please wait..."},
    {"MsgESC", "Use ESC to abort"},
    {"MsgReading", "Reading..."},
    {"MsgUnreadablePage", "Unreadable"},
    {"MsgNotPrinted", "Not printed"},
    {"MsgWriting", "Writing..."},
    {"MsgPage", "Page"},
    {"MsgPageOf", "Pg. %n1 of %n2"},
    {"MsgNewEmptyPage", "New Empty Page"},
    {"MsgUntitled", "untitled.tiff"},
    {"MsgMultipage", "Multipage"},
    {"MsgZoom", "Zoom:"},
    {"MsgZoomON", "Zoom filter ON"},
    {"MsgZoomOFF", "Zoom filter OFF"},
    {"MsgHint1", "Right-click to display a pop-up menu, double-click to edit"},
    {"MsgHint3", "Right-click to display a pop-up menu"},
    {"MsgCtrl", "You can use the Ctrl key to select several files at once"},
    {"MsgPageSelect", "You can select the page you wish to insert using the image scroll bar"},
    {"MsgInserted", "INSERTED"},
    {"MsgInsert2", "Insert an image..."},
    {"MsgReplace2", "Replace the image..."},
    {"MsgEtc", "etc..."},
    {"MsgNextFile", "Next file"},
    {"MsgPageListTooLong", "The page list is longer than any list of %n pages; it is not read, and nothing was pasted."},
    {"MsgPagesNotPasted", "Page(s) %n of the list could not be pasted. Page %n1: %M"},
    {"MsgPasteStopped", "Aborted by user: %n of %n1 page(s) were pasted."},
    // Opening, saving and closing.
    {"MsgCouldNotOpen", "Could not open file \"%f\"."},
    {"MsgHandOverWaits", "\"%f\" opens once the dialogs of this window are closed."},
    {"MsgHandOverReplaced", "The file \"%f\" is not opened: a file handed over after it is opened instead."},
    {"MsgReadOnly", "The file \"%f\" is read-only. You can view it, but changes cannot be saved to it."},
    {"MsgPermissions", "You have no permission to write files in the folder \"%f\"."},
    {"MsgCannotSaveReadOnly", "The file \"%f\" is read-only, so the document cannot be saved to it. Do you want to save it under another name?"},
    {"MsgCannotSaveHeld", "The file \"%f\" was opened here while another window of Kestrava held it open for editing, so the document cannot be saved to it. Do you want to save it under another name?"},
    {"MsgCannotSaveMissing", "The file \"%f\" is no longer there: it was moved or deleted since it was opened. Do you want to save the document under a name you choose?"},
    {"MsgCannotSaveFolder", "You have no permission to write files in the folder \"%f\", so the document cannot be saved there. Do you want to save it under another name?"},
    {"MsgFileHeld", "The file \"%f\" is open for editing in another window of Kestrava. Choose another file."},
    {"MsgFolderMissing", "The folder \"%f\" does not exist."},
    {"MsgReadOnlyTarget", "The file \"%f\" is read-only. Choose another name."},
    {"MsgAdvanced", "Advanced..."},
    {"MsgPagesNotCut", "The selected page(s) could not be put on the clipboard; nothing was cut."},
    {"MsgAreaNotCut", "The selected area could not be put on the clipboard; the page is unchanged."},
    {"MsgPagesStamped", "Finished: %n page(s) stamped."},
    {"MsgLockedPagesPassed", "%n page(s) whose annotations are locked by a password were passed over."},
    {"MsgNewTIFF", "A new %MTIFF file \"%f1\" has been created from \"%f2\"."},
    {"MsgSave1", "The document \"%f1\" has been changed. Do you want to save the changes?"},
    {"MsgSave2", "The new document \"%f1\" has not been saved. Do you want to save it?"},
    {"MsgAborted", "Aborted by user."},
    {"MsgDamagedDocument", "The document \"%f\" is damaged: only %n page(s) could be found. A save keeps only these pages."},
    {"MsgNoSuchFile", "There is no such file."},
    {"MsgNotAFile", "It is not a file (a folder, a link or a device)."},
    {"MsgNoPermission", "You have no permission to read it."},
    {"MsgUnknownFormat", "It is not in a format this program reads, or it is damaged."},
    {"MsgTempDiskFull", "The temporary folder \"%f\" is full: page %n1 needs about %n2 MB of temporary space."},
    {"MsgPagesUndecodable", "Page(s) %n could not be read: their data is damaged, or coded in a way this program does not read. They are marked as not read."},
    {"MsgPagesKeptAsStored", "A TIFF or DCX save keeps them as the file stores them."},
    {"MsgPagesNotLoaded", "Page(s) %n could not be loaded; they are marked as not read, and a TIFF or DCX save keeps them as the file stores them."},
    {"MsgNothingImported", "Nothing was imported."},
    {"MsgPdfPageTooLarge", "At %n dpi the page is %n1 x %n2 pixels, which need about %n3 MB of memory to render; a page may take at most %n4 MB. A lower resolution renders it."},
    {"MsgPdfPagesRefused", "Page(s) %n could not be rendered; they are marked as not read. Page %n1: %M"},
    {"MsgOcrWritten", "The text of page(s) %n is in the folder \"%f\"."},
    {"MsgPagesTooLarge", "Page(s) %n could not be loaded; they are marked as not read, and a TIFF or DCX save keeps them as the file stores them. Page %n1: %M"},
    {"MsgTooManyPages", "The file declares %n pages, more than the memory can hold. Nothing was loaded."},
    {"MsgFramesMissing", "The file \"%f\" declares %n1 frames but holds data for %n2 of them: only these were loaded."},
    {"MsgErrorWriting", "Error writing the file \"%f1\"."},
    {"MsgNotADocumentKind", "\"%f\" cannot hold the whole document: a document is saved as %M. To write pages as single pictures, use \"%f1\" or \"%f2\" in the File menu. Nothing was written."},
    {"MsgUnreadPages", "Page(s) %n could not be read and cannot be written into this kind of file: they are left out. Do you want to save the document without them?"},
    {"MsgUnreadLeftOut", "Page(s) %n could not be read: they are left out."},
    {"MsgUnreadPassedOver", "Page(s) %n could not be read: they are left as their file holds them."},
    // Why a file could not be read or written.
    {"MsgReasonNoTempRoom", "The document needs about %n1 MB of temporary space; %n2 MB are free, and %n3 MB are kept free for the system. Nothing was loaded."},
    {"MsgReasonNoMemory", "The picture needs about %n1 MB of memory to decode; %n2 MB are available. Nothing was loaded."},
    {"MsgReasonTooLarge", "The picture is too large: %n1 x %n2 pixels need about %n3 MB of memory to decode; a picture may take at most %n4 MB. Nothing was loaded."},
    {"MsgReasonPagesUnreadable", "Page(s) %n could not be read; kept in place without an image."},
    {"MsgReasonPagesKeptStored", "Page(s) %n could not be read; kept as stored in the file."},
    {"MsgReasonFrameUnreadable", "Frame %n could not be read; the frames before it were loaded."},
    {"MsgReasonPageCause", "Page %n: %M"},
    {"MsgReasonPagesUnwritable", "Page(s) %n could not be read and cannot be written into this file; nothing was saved."},
    {"MsgReasonPagesTooLargeForIcon", "Icon images are at most %M x %M pixels; page(s) %n are larger. Nothing was written."},
    {"MsgReasonNoDownloadFile", "No temporary file could be made for the download."},
    {"MsgReasonNoVideo", "The file holds no video that can be played."},
    {"MsgReasonCodecRefused", "The video cannot be written with the codec \"%f\"."},
    {"MsgReasonReadFailed", "It could not be read: %M"},
    {"MsgReasonWriteFailed", "It could not be written: %M"},
    {"MsgReasonDownloadFailed", "The address could not be downloaded: %M"},
    {"MsgReasonNoDiskRoom", "The folder \"%f\" has no room for the file: the disk is full, or the file is larger than a file may be there."},
    {"MsgReasonFileLeftAsItWas", "%M The file was left as it was."},
    {"MsgReasonFileKeptAs", "%M A copy of the file as it was is kept in \"%f\"."},
    {"MsgReasonNoBackupCopy", "No backup copy of the file can be made: %M"},
    {"MsgReasonPrinterNoPageSize", "The printer reports no page size."},
    {"MsgReasonPrinterNoResolution", "The printer reports no resolution."},
    {"MsgReasonNoPrintableArea", "The margins leave nothing of the %n1 x %n2 in page to print on."},
    {"MsgReasonPreviewTooSmall", "The preview is too small to show the page."},
    {"MsgReasonPictureNotDrawn", "The picture of %n1 x %n2 pixels could not be drawn at %n3 x %n4 device pixels: there is not enough memory or temporary disk."},
    {"MsgDecimalSeparator", "."},
    {"MsgDownloadNoRoom", "The temporary folder \"%f\" has no room for the download. Nothing was loaded."},
    {"MsgBackupNotMade", "The backup copy \"%f\" could not be made."},
    {"MsgReadBackShort", "The file read back does not hold every page."},
    {"MsgEditFailed", "The page could not be edited: %M"},
    {"MsgChangedFile", "Another program changed the file \"%f\" after it was opened here."},
    {"MsgChangedPagesLost", "Page(s) %n can no longer be taken from it and are held nowhere else."},
    {"MsgChangedPagesRewritten", "Page(s) %n can no longer be taken from it; they are written from the pages held here instead."},
    {"MsgChangedNotSaved", "Nothing has been saved."},
    {"MsgChangedSaveOver", "Do you want to save the document over the other program's file?"},
    {"MsgChangedSave", "Do you want to save the document all the same?"},
    {"MsgChangedNotWritten", "Nothing has been written."},
    {"MsgChangedWrite", "Do you want to write the pages all the same?"},
    {"MsgChangedNotSent", "Nothing has been sent."},
    {"MsgFileReplaced", "The file \"%f1\" is no longer the file that was opened: another file or a link has been put in its place. Nothing has been saved; use Save as to save the document."},
    {"MsgCreated", "File \"%f1\" has been successfully created!"},
    {"MsgCreated2", "The unmodified copy of the original file has been stored as \"%f2\"."},
    {"MsgCreated3", "The unmodified copy of the target file has been stored as \"%f2\"."},
    {"MsgSameName", "Please choose another filename."},
    {"MsgOnePage", "At least 1 page should remain in the file!"},
    {"MsgUndoBackup", "The last step cannot be undone: its backup \"%f1\" is missing or damaged. Nothing has been changed."},
    {"MsgBackupFailed", "The backup \"%f1\" could not be written; the command stopped there."},
    {"MsgPagesNotBackedUp", "The backup for Undo of page(s) %n could not be written in the temporary folder \"%f\" (is the disk full?). These pages were left as they were."},
    {"MsgPagesNotStored", "The new picture of page(s) %n could not be stored in the temporary folder \"%f\". %M These pages were left as they were."},
    {"MsgEditKeptInEditor", "The edit stays in the editor."},
    {"MsgPagesNotPutBack", "Undo could not put back page(s) %n. These pages and the last step were left as they were; Undo can be tried again once there is room."},
    // Extracting, splitting, merging and appending.
    {"MsgAdded1", "1 page has been added to \"%f1\"."},
    {"MsgAdded2", "%n pages have been added to \"%f1\"."},
    {"MsgCouldNotAppend", "Could not append a file to the current file."},
    {"MsgNotTIFF", "The target file \"%f1\" is not TIFF file."},
    {"MsgFileWillBeRenamed", "The existing file \"%f1\" will be renamed to \"%f2\" before processing."},
    {"MsgPageExtracted", "The selected page has been successfully extracted into file \"%f1\"."},
    {"MsgExtr1", "Extraction is finished."},
    {"MsgExtr2", "%n pages have been extracted into a new file."},
    {"MsgExtr3", "%n pages have been extracted."},
    {"MsgSplitOK", "File \"%f\" has been splitted successfully!"},
    {"MsgSplitSaveFirst", "Only a document stored as a TIFF file can be split. Please save it first."},
    {"MsgOutputFN1", "Output filename:"},
    {"MsgOutputFN2", "Output filename(s):"},
    {"MsgOutputFolderAndMask", "Output folder and file name mask"},
    {"Path_msg1", "# is missing"},
    {"Path_msg2", "File already exists."},
    // Scanning, recognition, editing.
    {"MsgScan1", "SCANNING..."},
    {"MsgScanButton", "Scan"},
    {"MsgScan2", "SCANNED"},
    {"MsgScanTWAIN", "Scanning through SANE..."},
    {"MsgScanWIA", "Scanning as WIA..."},
    {"MsgNoScanner", "No scanner was found."},
    {"MsgScanStopped", "%M %n page(s) were scanned; the page that was being scanned was not kept."},
    {"MsgScanError", "The scanner could not be used: %M"},
    {"MsgScanNoLibrary", "The scanner library could not be started."},
    {"MsgScanNoScanner", "No scanner was found."},
    {"MsgScanNotOpened", "The scanner \"%f\" could not be opened: %M."},
    {"MsgScanSettingRefused", "The scanner did not take the setting \"%f\"."},
    {"MsgScanDeviceFailed", "The scanner stopped: %M."},
    {"MsgScanPageUnreadable", "The scanner sent a page that cannot be read."},
    {"MsgScanPageTooLarge", "The page is larger than a page may be."},
    {"MsgScanNoRoom", "There is no room for the page in memory or on the temporary disk."},
    {"MsgScanNotStored", "The scanned page could not be stored in the page strip: there is no room left for it in memory or on the temporary disk."},
    {"MsgScanUserStopped", "Scanning was stopped."},
    {"MsgScanFailed", "The scan failed."},
    {"MsgSaneStatus1", "Operation not supported"},
    {"MsgSaneStatus2", "Operation was cancelled"},
    {"MsgSaneStatus3", "Device busy"},
    {"MsgSaneStatus4", "Invalid argument"},
    {"MsgSaneStatus5", "End of file reached"},
    {"MsgSaneStatus6", "Document feeder jammed"},
    {"MsgSaneStatus7", "Document feeder out of documents"},
    {"MsgSaneStatus8", "Scanner cover is open"},
    {"MsgSaneStatus9", "Error during device I/O"},
    {"MsgSaneStatus10", "Out of memory"},
    {"MsgSaneStatus11", "Access to resource has been denied"},
    {"MsgSaneStatusOther", "Status %n of the scanner"},
    {"MsgErrorRecognizing", "Unknown error while recognizing."},
    {"MsgNoMdiConverter", "\"%f\" is an MDI document, and no converter for MDI documents is set (setting \"MdiConverter\")."},
    {"MsgExternalEditor", "External BMP Editor"},
    {"MsgUseExternalEditor", "Use external BMP editor for \"%f\" command"},
    {"EdMsgPageEdited", "The current page has been edited and changed. Apply these changes to multi-page document?"},
    // Bitmap editor.
    {"EdMsgCaption", "Bitmap Editor"},
    {"EdMsgExit", "Exit"},
    {"EdMsgExitWithout", "Exit without changes"},
    {"EdMsgSmoothing", "Smoothing..."},
    {"EdMsgBW", "For black/white images only"},
    {"EdMsgText", "Text"},
    {"EdMsgNewText", "New Text"},
    {"EdMsgRemoveText", "Remove Text"},
    {"EdMsgRndRect", "Rounded Rectangle"},
    {"EdMsgNewRndRect", "New Rounded Rectangle"},
    {"EdMsgRemoveRndRect", "Remove Rnd. Rectangle"},
    {"EdMsgNotAFile", "Not a file"},
    {"EdMsgTmpBitmap", "Temporary Bitmap"},
    {"EdMsgUncompressedSize", "Uncompressed size"},
    // Annotations.
    {"MsgAnnotations", "Annotations:"},
    {"MsgAnnotationProperties", "Annotation Properties"},
    {"MsgAnnotationHighlight", "Highlight"},
    {"MsgAnnotationFreehand", "Freehand Line"},
    {"MsgAnnotationLine", "Line"},
    {"MsgAnnotationBox", "Rectangle"},
    {"MsgAnnotationFilledBox", "Solid Rectangle"},
    {"MsgPassword", "Password"},
    {"MsgSetPassword", "Set password to annotations"},
    {"MsgInvalidPw", "Invalid password."},
    {"MsgPageContainsAnn", "This page contains password-protected annotation(s)."},
    {"AnnNote", "Sticky note"},
    {"AnnNoteOpen", "Open pop-up note"},
    {"AnnProperties", "Annotation properties..."},
    {"MsgOpenNoteLink", "Open this address?\n\n%f"},
    {"MsgNoteLinkRefused", "Only web (http, https) and e-mail (mailto) addresses are opened from a note:\n\n%f"},
    {"TextStyle", "Text Style"},
    {"MsgStampNotRead", "The stamp \"%f\" could not be read: %M"},
    {"MsgStampFileTooLarge", "A stamp file may be at most %n MB."},
    {"MsgStampEmpty", "It holds no annotation objects."},
    // Options, associations, about box.
    {"MsgDefaultColors", "Default Colors"},
    {"MsgAssociatedExt", "File extensions associated with Kestrava"},
    {"MsgAboutVersion", "Version"},
    {"MsgAboutHomepage", "Homepage:"},
    {"MsgAboutHelpPages", "Kestrava help pages"},
    {"MsgAboutContact", "Contact and support"},
    {"MsgNoSecretService", "No Secret Service runs in this session: a password typed here is used until the program closes and is not stored."},
    {"MsgAssociationsNotWritten", "The file associations could not all be written: %f could not be changed. Those files stay as they were."},
    {"MsgSettingsKept", "The settings file \"%f\" could not be read whole. It has been kept as \"%f1\", and the program goes on with its default settings."},
    {"MsgSettingsUnreadable", "The settings file \"%f\" could not be read. %M The program goes on with its default settings and does not write them into that file."},
    {"MsgSecretServiceStores", "A password typed here is kept in the desktop's Secret Service; the stored password is never shown."},
    {"Options_DefSaveAsFolder", "Default folder for \"Save as...\""},
    {"Options_DefaultCompression", "Output Compression/Photometry"},
    {"Options_NewPage", "New page"},
    {"Options_SendToLotus", "Send to Lotus Notes"},
    {"Options_SendToOutlook", "Send to Microsoft Outlook"},
    {"Options_SendToMailProgram", "Send with the desktop's mail program"},
    {"Tree_General", "General"},
    {"Tree_Thumbnails", "Thumbnails"},
    {"Tree_Saving", "File Saving Options"},
    {"Tree_Annotations", "Annotations"},
    {"Tree_Scanning", "Scanning"},
    {"Tree_EMail", "E-Mail"},
    {"Tree_BitmapEditor", "Bitmap Editor"},
    {"Tree_MainToolbar", "Main Toolbar"},
    {"Tree_ChangeLanguage", "Change Language"},
    {"FSave_RemoveAnnotations", "Remove all annotations from a document"},
    // Mail.
    {"MsgAddressBookTooLong", "The address book \"%f\" has more than %n lines or %n1 MB: it is not shown, and it is left as it is."},
    {"Mail_Attachments", "Send"},
    {"Mail_Connected", "Connected"},
    {"Mail_Message", "Message"},
    {"Mail_Sent", "E-mail has been sent."},
    {"Mail_SentOf", "%n1 of %n2 bytes sent"},
    {"Mail_AttachmentFailed", "The attachment \"%f\" could not be written; nothing was sent."},
    {"Mail_ProgramFailed", "The mail program \"%f\" could not be started."},
    // Page properties and resolution.
    {"Prop_DPIX", "Horizontal resolution (DPI)"},
    {"Prop_DPIY", "Vertical resolution (DPI)"},
    {"Prop_Set_DPI", "Set DPI"},
    {"SetDPI", "Resolution"},
    {"Resize", "Resize"},
    // Menu captions the program builds.
    {"mnu_EditPage", "Edit the page..."},
    {"mnu_MultiFile", "multi-page %f file"},
    {"mnu_SetOfFiles", "set of %f files"},
    {"mnu_SetOfSingleFiles", "set of single-page %f files"},
    {"mnu_RotatePageLeft", "Rotate the page to the left"},
    {"mnu_RotatePageRight", "Rotate the page to the right"},
    {"mnu_RotatePage180", "Rotate the page by 180 degrees"},
    {"mnu_RotatePagesLeft", "Rotate page(s) left"},
    {"mnu_RotatePagesRight", "Rotate page(s) right"},
    {"mnu_RotatePages180", "Rotate page(s) by 180 degrees"},
    {"mnu_ResizePage", "Resize the page..."},
    {"mnu_ResizePages", "Resize page(s)..."},
    {"mnu_RemovePage", "Remove the page"},
    {"mnu_RemovePages", "Remove selected page(s)"},
    // File panel.
    {"Search_Files", "Search Files"},
    {"Search_LookIn", "Look in %f data"},
    {"Search_FindText", "Find text"},
    {"Search_StartSearch", "Start search"},
    {"btnFolderBack", "Go To Last Folder Visited"},
    {"btnFolderUp", "Up One Level"},
    {"MsgTrashFailed", "\"%f1\" could not be moved to the trash: %f2"},
    {"MsgRenameFailed", "\"%f1\" could not be renamed: %f2"},
    // Texts shared with the imaging dialogs.
    {"IE_AllGraphics", "All graphics"},
    {"IE_AllFiles", "All files"},
    {"IE_OK", "OK"},
    {"IE_Cancel", "Cancel"},
    {"IE_AllPages", "Apply to all pages"},
    {"IE_SelectedPages", "Apply to selected pages"},
    {"IE_Width", "Width"},
    {"IE_Color", "Color"},
    {"IE_FileType", "File type"},
    {"IE_ColorDepth", "Color depth"},
    {"IE_colors2", "colors"},
    {"IE_Chanell", "Channel:"},
    {"IE_RGBGray", "RGB (Gray)"},
    {"IE_Red", "Red"},
    {"IE_Green", "Green"},
    {"IE_Blue", "Blue"},
    {"IE_Height", "Height"},
    {"IE_FileName", "File name"},
    {"Options_Language", "Language"},
    {"IE_Directory", "Folder"},
    {"IE_Created", "Created"},
    {"IE_Modified", "Modified"},
    {"IE_FileSize", "File size"},
    {"IE_Compression", "Compression"},
    {"IE_Photometric", "Photometric interpretation"},
    {"IE_DocumentName", "Document name"},
    {"IE_Description", "Description"},
    {"IE_PageName", "Page name"},
    {"IE_HorizPosition", "Horizontal position"},
    {"IE_VertPosition", "Vertical position"},
    {"IE_Position", "Position"},
    {"IE_Mode", "Mode"},
    {"IE_Size", "Size"},
    {"IE_Margins", "Margins"},
    {"IE_Units", "Measure Units"},
    {"IE_inches", "inches"},
    {"IE_cm", "centimeters"},
    {"IE_dpi", "dpi"},
    {"MsgDotsPerCm", "Dots per cm"},
    {"IE_Colors", "Colors"},
    {"IE_pixels", "pixels"},
    {"IE_pages", "pages"},
    {"IE_bytes", "bytes"},
    {"IE_KB", "KB"},
    {"IE_Rename", "Rename"},
    {"IE_Delete", "Delete"},
    {"IE_Refresh", "Refresh"},
    {"IE_Print", "Print"},
    {"IE_PrintAll", "All pages"},
    {"IE_PrintSelected", "Selected pages"},
    {"IE_PrintNormal", "Normal"},
    {"IE_PrintFit", "Fit to page"},
    {"IE_PrintStretch", "Stretch to page"},
    {"IE_PrintSpecified", "Specified size"},
    {"MsgPrinterNotStarted", "The printer could not be started."},
    {"MsgPdfFilePrinter", "PDF file"},
    {"MsgPrintToFile", "Print to file"},
    {"MsgPageNotPrinted", "Page %n could not be printed: its picture could not be read from the document (there is not enough memory or temporary disk)."},
    {"MsgPrintFileNotWhole", "The printer could not write the whole file."},
    {"MsgPrintFileLeft", "Nothing was printed to it, and a file of that name is left as it was."},
    // Adjustment previews.
    {"IE_Preview", "Preview"},
    {"IE_Original", "Original"},
    {"IE_Result", "Result"},
    {"IE_Reset", "Set default values"},
    {"IE_Apply", "Apply to original image"},
    {"IE_CopyResult", "Copy Result to Original"},
    {"IE_Brightness", "Brightness"},
    {"IE_Contrast", "Contrast"},
    {"IE_Gamma", "Gamma"},
    {"IE_Hue", "Hue"},
    {"IE_Saturation", "Saturation"},
    {"IE_Luminance", "Luminance"},
    {"IE_UserFilter", "User filter"},
    {"IE_FilterValues", "Filter values"},
    {"IE_Divisor", "Divisor"},
    {"IE_Load", "Load"},
    {"IE_Save", "Save"},
    {"IE_SaveFilter", "Save filter"},
    {"IE_LoadFilter", "Load filter"},
    {"IE_FilterNone", "None"},
    {"IE_FilterBlur", "Blur"},
    {"IE_FilterEdges", "Edges"},
    {"IE_FilterEmboss", "Emboss"},
    {"IE_FilterHighPass", "High Pass %n"},
    {"IE_FilterLowPass", "Low Pass %n"},
    {"IE_Blur", "Gaussian Blur"},
    {"IE_Radius", "Radius"},
    {"IE_Prism", "Prism"},
    {"IE_BumpMap", "Bump map"},
    {"IE_Light", "Light"},
    {"IE_Left", "Left"},
    {"IE_Top", "Top"},
    {"IE_OrigQty", "Percentage of the original size"},
    {"IE_Lens", "Lens"},
    {"IE_Refraction", "Refraction"},
    {"IE_Wave", "Wave"},
    {"IE_Amplitude", "Amplitude"},
    {"IE_WaveLength", "Wave length"},
    {"IE_Phase", "Phase"},
    {"IE_Reflective", "Reflective"},
    {"IE_MorphFilters", "Morphing filters"},
    {"IE_Filter", "Filter"},
    {"IE_WinSize", "Window size"},
    {"IE_Maximum", "Maximum"},
    {"IE_Minimum", "Minimum"},
    {"IE_Opening", "Opening"},
    {"IE_Closing", "Closing"},
    {"IE_DecreaseColorDepth", "Decrease color depth"},
    {"IE_Summary", "Summary result"},
    // IPTC field labels.
    {"IPTC_Description", "Description"},
    {"IPTC_Headline", "Headline"},
    {"IPTC_DescriptionWriter", "Description Writer"},
    {"IPTC_Author", "Author"},
    {"IPTC_AuthorsPosition", "Author Title"},
    {"IPTC_Credit", "Credit"},
    {"IPTC_CopyrightNotice", "Copyright Notice"},
    {"IPTC_Instructions", "Instructions"},
    {"IPTC_Source", "Source"},
    {"IPTC_Title", "Document Title"},
    {"IPTC_Keywords", "Keywords"},
    {"IPTC_Categories", "Categories"},
    {"IPTC_Category", "Category"},
    {"IPTC_SupplementalCategories", "Supplemental Categories"},
    {"IPTC_Urgency", "Urgency"},
    {"IPTC_DateCreated", "Creation Date"},
    {"IPTC_City", "City"},
    {"IPTC_Sublocation", "Sublocation"},
    {"IPTC_Country", "Country"},
    {"IPTC_StateProvince", "State/Province"},
    {"IPTC_TransmissionReference", "Transmission Reference"},
    {"IPTC_Origin", "Origin"},
    // DICOM field labels.
    {"DICOM_PatientName", "Patient Name"},
    {"DICOM_PatientID", "Patient ID"},
    {"DICOM_DateOfBirth", "Date of Birth"},
    {"DICOM_PatientSex", "Patient Sex"},
    {"DICOM_Select", "select"},
    {"DICOM_Male", "male"},
    {"DICOM_Female", "female"},
    {"DICOM_NoDate", "N/A"},
    {"DICOM_StudyID", "Study ID"},
    {"DICOM_ReferringPhysician", "Referring Physician"},
    {"DICOM_StudyDate", "Study Date"},
    {"DICOM_StudyDescription", "Study Description"},
    {"DICOM_SeriesNumber", "Series Number"},
    {"DICOM_Modality", "Modality"},
    {"DICOM_SeriesDate", "Series Date"},
    {"DICOM_SeriesDescription", "Series Description"},
    {"DICOM_EquipmentInstitution", "Equipment Institution"},
    {"DICOM_EquipmentManufacturer", "Equipment Manufacturer"},
};
// clang-format on

std::string Lower(std::string_view text) {
  // The view is copied first, since the letters are changed in place and the caller's text may be
  // a literal. The copy is also what the tables need: their keys are owned strings, so nothing in
  // them hangs on the argument's lifetime.
  std::string lower(text);
  // The folding covers A to Z by plain arithmetic ('P' - 'A' + 'a' gives 'p') and does not consult
  // the locale, so a name gives the same key on every system; a locale-aware tolower could map "I"
  // differently and the lookup would miss. Digits, underscores and the bytes of UTF-8 letters pass
  // through unchanged. The length stays the same, and an empty text gives an empty key.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // The result is a lookup key, not a text to show: "Path_msg1" and "PATH_MSG1" both come out as
  // "path_msg1". Code that fills a table and code that searches it must both go through here, or
  // the entry is not found.
  return lower;
}

// The index from folded name to English text that TMessageTable::Text falls back on when it has no
// translation. It spares a walk along the whole array for each lookup. Callers get a const
// reference to one shared map, which does not change once it is built.
const std::unordered_map<std::string, std::string_view>& BuiltInByName() {
  // A function-local static is built on the first call, and the language makes other threads wait
  // until it is complete. Building it on demand also lets a lookup made during the start-up of
  // another source file work, whatever the order in which globals are initialised. The lambda is
  // there so that the map can be filled by a loop and still be const.
  static const std::unordered_map<std::string, std::string_view> table = [] {
    // Keys are owned strings because the folded names exist nowhere else. The values are views of
    // the texts in kMessages, which has static storage, so they stay valid for the whole run and
    // the texts are not held twice.
    std::unordered_map<std::string, std::string_view> t;
    // emplace leaves an existing entry alone, so if two rows had names that differ in case alone,
    // the earlier row would win and the later text could not be reached by name. A new row
    // therefore needs a name that is still unique after folding: "MsgPage" and "MSGPAGE" are one
    // key, "msgpage".
    for (const TMessage& m : kMessages) t.emplace(Lower(m.Name), m.Text);
    // Returning the local map moves it or builds it in place, so the filled table is not copied
    // into the static.
    return t;
  }();
  // The reference may be kept: the map lives until the program's static objects are destroyed.
  return table;
}

}  // namespace

// Gives the rows in table order with their names in the case they are written in, unlike the
// index, which has folded names and no order. The span refers to the static array itself, so it
// costs no copy and does not expire. Translations play no part here: these are the English texts
// even while another language is set.
std::span<const TMessage> BuiltInMessages() { return kMessages; }

// Finds a text in three steps: the translation, then the built-in English, then the name itself. A
// language that covers just some of the names thus shows English for the rest, and a lookup has no
// failure for the caller to handle. The text comes back with its placeholders, such as "%n1",
// still in it; filling them is a separate step (FillPlaceholders).
std::string TMessageTable::Text(std::string_view name) const {
  // Folded once and used for both searches, since both tables are keyed by folded names.
  // Text("MSGREADY") searches for "msgready" and, without a translation, gives "Ready".
  const std::string key = Lower(name);
  // This search must come first, or the built-in text would hide each translation of a name it
  // knows. Being present is what counts, not having content: a translation that is an empty string
  // is returned as empty and does not fall back to English. A translation whose name is not among
  // the built-in ones is found here as well.
  if (const auto it = Translations.find(key); it != Translations.end()) return it->second;
  // Taken by reference so that the whole map is not copied for one lookup. The index is built at
  // this point if no earlier lookup has needed it.
  const auto& builtIn = BuiltInByName();
  // The view is turned into a string of its own, so the caller can change the result or keep it
  // after the table's translations are replaced.
  if (const auto it = builtIn.find(key); it != builtIn.end()) return std::string(it->second);
  // An unknown name is returned as the caller wrote it, not as the folded key: Text("MsgFoo")
  // gives "MsgFoo" when neither table has it. A missing row thus shows up on screen as its name
  // instead of as a blank, and an empty name gives an empty text.
  return std::string(name);
}

// Replaces the whole set; it does not add to the one before. An empty map therefore brings back
// the built-in English for every built-in name. The map is taken by value, so its texts can be
// moved out of it without touching a map the caller has kept.
void TMessageTable::SetTranslations(std::map<std::string, std::string> translations) {
  // Without this step, names that the new language lacks would go on showing the text of the
  // previous language instead of English. It would also stop the new texts from getting in, as
  // emplace does not overwrite an entry that is there.
  Translations.clear();
  // Names are folded here because Text searches by folded key; a name stored as written, such as
  // "MsgPage", would not be found. When two names fold to the same key the first one visited
  // stays. The incoming map is sorted by byte value, where capitals come before small letters, so
  // of "MsgPage" and "msgpage" the text of "MsgPage" is kept. The key of a map entry is const and
  // can only be read, while the text may be moved.
  for (auto& [name, text] : translations) Translations.emplace(Lower(name), std::move(text));
}

// Access to the one table that MsgText reads. It is handed out as a changeable reference, so a
// SetTranslations call on it alters what later MsgText calls return throughout the program.
TMessageTable& Messages() {
  // Made on first use, so it is ready even for code that asks for a text before main starts. The
  // language guards this construction against simultaneous first calls; that guard does not extend
  // to a later SetTranslations running beside a Text in another thread.
  static TMessageTable table;
  // The reference stays the same for the whole run, because a change of language refills this
  // object and does not put another in its place.
  return table;
}

// Shorthand for a lookup in the shared table. The language is settled at the moment of the call: a
// string obtained earlier keeps its wording after SetTranslations, so a caption that must follow a
// change of language has to be asked for again.
std::string MsgText(std::string_view name) { return Messages().Text(name); }

// Builds the value for messages that name several pages, such as "Page(s) %n could not be read".
// Page indexes count from 0 in the program and from 1 for the user, so {0, 2, 3} becomes "1, 3,
// 4". The numbers keep the order given: nothing is sorted, repeated pages are listed again, and
// runs are not shortened to "3-4".
std::string PageNumberList(std::span<const int32_t> pages) {
  // Doubles as the marker for the first entry: as long as it is empty no page has been written. No
  // pages at all give an empty string.
  std::string list;
  // The separator goes before each number but the first, so there is no trailing comma to cut off.
  // The test on the list is reliable because to_string gives at least one character, so the list
  // cannot still be empty after a page. Adding 1 is done in 32 bits, so an index must be below the
  // largest int32_t; -1, used elsewhere for no page, would come out as "0" and has to be kept out
  // by the caller.
  for (const int32_t page : pages) list += (list.empty() ? "" : ", ") + std::to_string(page + 1);
  return list;
}

// Replaces one placeholder wherever it occurs, from left to right. Calling it once per placeholder
// is not the same as one FillPlaceholders call: a later call also searches the values put in by
// earlier ones, and replacing "%n" first would damage "%n1". It suits a text with a single
// placeholder, or any plain substitution.
std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value) {
  // An empty search text is found at every position, so the loop below would not end: with a value
  // it would keep inserting, and without one it would stand still.
  if (placeholder.empty()) return text;
  // The search goes on behind the inserted value, not at its start. Replacing "%n" by "%n1" in
  // "a%nb" finds position 1 and continues at 1 + 3 = 4; starting again at 1 would find the same
  // "%n" in the new text for ever. With an empty value the search continues at the join, so a
  // match formed across it is not taken: removing "ab" from "aabb" leaves "ab".
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    // The two lengths may differ and the rest of the text shifts to fit. That is why the next
    // start is reckoned from the length of the value and not from that of the placeholder, which
    // is no longer there.
    text.replace(at, placeholder.size(), value);
  }
  // A text without the placeholder arrives here unchanged.
  return text;
}

// Fills all placeholders of a message in one pass over the original text. "Pg. %n1 of %n2" with
// "%n1" = 3 and "%n2" = 12 gives "Pg. 3 of 12". Since the text decides where each value goes, a
// translation may put the placeholders in another order, repeat one or leave one out, and the
// caller's list need not change.
std::string FillPlaceholders(std::string_view text, std::initializer_list<TPlaceholder> values) {
  // The result is built apart from the input, so values already put in are not searched again. A
  // file name such as "100%n.tif" given for "%f" appears as it is, even when "%n" also has a
  // value.
  std::string filled;
  // A first estimate that saves most regrowth for short values; longer values, such as paths, make
  // the string grow as needed.
  filled.reserve(text.size());
  // No step in the loop header, because the advance depends on what is found: one character for
  // plain text, the length of the name for a placeholder. Both are at least 1, so the loop ends.
  for (size_t at = 0; at < text.size();) {
    // Starts empty at each position, so a match from an earlier place cannot be used again. It
    // points into the caller's list, which outlives the call.
    const TPlaceholder* taken = nullptr;
    // The whole list is looked through instead of stopping at the first match, as a longer name
    // may come later in it. The order in which a caller lists the placeholders therefore does not
    // matter.
    for (const TPlaceholder& p : values) {
      // The longest matching name wins, because some names begin with others. In "Aborted by user:
      // %n of %n1 page(s) were pasted." with "%n" = 2 and "%n1" = 5, both match at "%n1"; taking
      // the shorter would give "2 of 21" instead of "2 of 5". Empty names are passed over, since
      // they match everywhere and would not advance. Two matches of equal length are the same
      // name, and then the first in the list is kept. substr makes a view here, not a copy.
      if (!p.Name.empty() && text.substr(at).starts_with(p.Name) &&
          (taken == nullptr || p.Name.size() > taken->Name.size()))
        taken = &p;
    }
    // Also the case of a placeholder the caller gave no value for: its characters are copied like
    // other text and "%M" stays visible in the message. If a shorter name does match, that one is
    // used, so "%n1" with just "%n" = 7 given becomes "71".
    if (taken == nullptr) {
      // Copying byte by byte keeps UTF-8 text whole, because the bytes of a letter follow each
      // other unchanged. A lone "%" passes the same way and needs no escape.
      filled += text[at++];
    } else {
      // An empty value is allowed and simply drops the placeholder from the text; the blanks
      // around it remain.
      filled += taken->Value;
      // The advance is by the name's length in the source text, not by the value's length in the
      // result: the two positions drift apart as soon as a value is longer or shorter than its
      // name.
      at += taken->Name.size();
    }
  }
  // With an empty text the loop does not run and this is an empty string; with an empty list it
  // equals the text.
  return filled;
}

// Builds the complete message for a page that finds no room in the temporary folder, in the
// language set at that moment. The page is the index from 0, and bytes is the space the page
// needs. For page 4 and 3,000,000 bytes the message speaks of page 5 and about 3 MB.
std::string TempDiskFullText(int32_t page, int64_t bytes) {
  // 2 to the power 20, or 1,048,576 bytes. The 64-bit type keeps the sums below in 64 bits.
  constexpr int64_t kMB = int64_t{1} << 20;
  // The size is rounded up, so the message does not ask for less than is needed: 1,048,577 bytes
  // give 2 MB, where plain division would give 1. The lower limit of 1 avoids "about 0 MB" for a
  // size of zero. The sum bytes + kMB - 1 must itself fit in 64 bits. max is given its type
  // explicitly because the literal 1 is an int and the types would not match otherwise. The
  // temporary strings in the list live until the call has returned.
  return FillPlaceholders(MsgText("MsgTempDiskFull"), {{"%n1", std::to_string(page + 1)},
                                                        {"%n2", std::to_string(std::max<int64_t>((bytes + kMB - 1) / kMB, 1))},
                                                        {"%f", IETempPath()}});
}
