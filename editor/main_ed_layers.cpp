// The bitmap editor's text layers in the page view: adding one (at the view's top left, in the
// style of the text layer below it or of the last one edited), rendering a layer from its
// descriptor into the view, the view's layer notifications (a dragged layer stays on the
// page), the layer panel's filling and its changes (for text layers, and for shape layers that
// a layer carries), and the merge of the layers into the page, which keeps the page's colour
// class (see main_ed.h).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <array>
#include <cstring>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "editor/layer_descriptor.h"
#include "editor/layer_render.h"
#include "editor/main_ed.h"
#include "editor/panel_controls.h"
#include "editor/text_panel.h"
#include "processing/vavodivproc.h"
#include "views/viewimage.h"

namespace {

// What an emptied or unreadable edit writes for its key.
constexpr int32_t kUnreadableSize = 10;
constexpr int32_t kUnreadableBorderWidth = 8;
constexpr int32_t kUnreadableFontSize = 28;
constexpr int32_t kUnreadableTransparency = 255;
constexpr int32_t kUnreadableSpacing = 1;

// The grey of disabled colour buttons and of the size edits of a layer that follows its text.
void SetEditGrey(QLineEdit* edit, bool grey) { edit->setStyleSheet(grey ? "background-color: palette(button)" : ""); }

QFont::Weight Weight(bool bold) { return bold ? QFont::Bold : QFont::Normal; }

// The number in an edit, or the value an emptied or unreadable edit writes.
int32_t EditValue(const QLineEdit* edit, int32_t unreadable) { return EditNumber(edit).value_or(unreadable); }

// A change of a group's left, top, width or height box written into the layer's values (a new
// place moves the layer at once; moved tells which); false for any other control.
template <class TProps>
bool PlaceOrSizeChanged(QObject* sender, const std::array<QLineEdit*, 4>& boxes, TIELayer& layer, TProps& p,
                        bool& moved) {
  moved = sender == boxes[0] || sender == boxes[1];
  if (sender == boxes[0]) {
    p.X = layer.PosX = EditValue(boxes[0], 0);
  } else if (sender == boxes[1]) {
    p.Y = layer.PosY = EditValue(boxes[1], 0);
  } else if (sender == boxes[2] || sender == boxes[3]) {
    p.W = EditValue(boxes[2], kUnreadableSize);
    p.H = EditValue(boxes[3], kUnreadableSize);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// --- Adding and rendering -------------------------------------------------------------------

void TfrmMainEd::btnLayerClick() {
  TVavodIvView::PixelGridZoomThreshold = kNoGridThreshold;
  IE1->Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  const std::string below = IE1->GetLayer(IE1->LayersCount() - 1)->Description;
  // A layer that cannot be rendered stays an empty, transparent one.
  auto empty = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
  empty->GetAlphaChannel()->Fill(0);
  empty->GetAlphaChannel()->Full = false;
  const int32_t index = IE1->Layers().LayersAdd(std::move(empty));
  IE1ImageChange();
  // The anchor: the page pixel at the view's visible top left.
  const auto x = static_cast<int32_t>(std::nearbyint(IE1->GetViewX() / (IE1->GetZoomX() / 100)));
  const auto y = static_cast<int32_t>(std::nearbyint(IE1->GetViewY() / (IE1->GetZoomY() / 100)));
  IE1->GetLayer(index)->Description = NewTextLayerDescriptor(below, Host.TxtInit(), x, y);
  RepaintLayer(index);
  ShowProperties();
  frmText().btnCompose->setEnabled(true);
}

void TfrmMainEd::RepaintLayer(int32_t index) {
  if (index < 0 || index >= IE1->LayersCount()) return;
  TIELayer& layer = *IE1->GetLayer(index);
  TLayerRendering rendering;
  // Drawn into the layer's own image object: the view and its processing component hold it
  // when the layer is the current one.
  if (RenderLayer(layer.Description, *layer.GetBitmap(), rendering) != TLayerRenderStatus::Rendered) return;
  layer.PosX = rendering.X;
  layer.PosY = rendering.Y;
  layer.Width = rendering.Width;
  layer.Height = rendering.Height;
  layer.Transparency = rendering.Transparency;
  layer.SetRotate(rendering.Angle);
  IE1->Update();
}

void TfrmMainEd::IE1LayerNotify(int32_t index, TIELayerEvent event) {
  if (index < 1 || index >= IE1->LayersCount()) return;
  TIELayer& layer = *IE1->GetLayer(index);
  const bool text = layer.Description.starts_with(kTextKind);
  if (!text && !layer.Description.starts_with(kRoundedRectangleKind)) return;
  if (event == ielSelected) {
    ShowProperties();
    return;
  }
  if (event != ielMoving && event != ielResizing) return;
  FRepaintOnResize = false;
  if (FilterOn()) {
    IE1->SetZoomFilter(rfNone);
    CheckQ(false);
  }
  // Kept on the page: first off the left and top edges, then off the right and bottom ones (a
  // layer larger than the page ends at a negative position).
  TIELayer& page = *IE1->GetLayer(0);
  layer.PosX = std::min(std::max(layer.PosX, 0), page.GetWidth() - layer.GetWidth());
  layer.PosY = std::min(std::max(layer.PosY, 0), page.GetHeight() - layer.GetHeight());
  IE1->Update();
  // The panel's boxes show the place and size (and so write them into the descriptor).
  if (Text == nullptr) return;
  const std::pair<QLineEdit*, int32_t> boxes[] = {
      {text ? Text->E_Left2 : Text->E_Left1, layer.PosX},
      {text ? Text->E_Top2 : Text->E_Top1, layer.PosY},
      {text ? Text->E_Width2 : Text->E_Width1, layer.GetWidth()},
      {text ? Text->E_Height2 : Text->E_Height1, layer.GetHeight()}};
  for (const auto& [box, value] : boxes) box->setText(QString::number(value));
}

// --- The layer panel --------------------------------------------------------------------------

TfrmText& TfrmMainEd::frmText() {
  if (Text == nullptr) Text = new TfrmText(*this);
  return *Text;
}

void TfrmMainEd::AdjustFormSize(QGroupBox* group) {
  TfrmText& panel = frmText();
  panel.grText->setVisible(group == panel.grText);
  panel.grEllipse->setVisible(group == panel.grEllipse);
  // As wide as the labels need where the desktop's font is larger than the panel was laid
  // out for.
  panel.setFixedSize(std::max(TfrmText::kClientWidth, panel.sizeHint().width()), panel.sizeHint().height());
}

void TfrmMainEd::ShowProperties() {
  TIELayer* layer = IE1->GetCurrentLayer();
  if (layer == nullptr) return;
  FFillingPanel = true;
  IE1->SetMouseInteract(miMoveLayers | miResizeLayers);
  TfrmText& panel = frmText();
  panel.show();
  const std::string& d = layer->Description;
  if (d.starts_with(kTextKind)) {
    ShowTextProperties(*layer);
  } else if (d.starts_with(kRoundedRectangleKind)) {
    ShowShapeProperties(*layer);
  } else {
    FFillingPanel = false;
    return;
  }
  FFillingPanel = false;
  panel.btnRemove->setEnabled(true);
}

void TfrmMainEd::ShowPanelGroup(QGroupBox* group, const char* title, const char* add, const char* remove,
                                const std::array<TUpDown*, 4>& placeAndSize) {
  TfrmText& panel = frmText();
  panel.setWindowTitle(QString::fromStdString(" " + MsgText(title) + " "));
  panel.btnAdd->setText(QString::fromStdString(MsgText(add)));
  panel.btnRemove->setText(QString::fromStdString(MsgText(remove)));
  // Only text layers are made here.
  panel.btnAdd->setEnabled(group == panel.grText);
  AdjustFormSize(group);
  panel.LayerIndex = IE1->GetLayersCurrent();
  const TIELayer& layer = *IE1->GetCurrentLayer();
  const std::array<int32_t, 4> values = {layer.PosX, layer.PosY, layer.GetWidth(), layer.GetHeight()};
  for (size_t i = 0; i < values.size(); ++i) placeAndSize[i]->SetPosition(values[i]);
}

void TfrmMainEd::ShowGroupVisibility(QGroupBox* group, QCheckBox* visibleBox,
                                     std::span<const std::pair<QPushButton*, TColor>> colours, bool visible) {
  for (const auto& [button, colour] : colours) {
    TfrmText::SetButtonColour(button, colour);
    if (!visible) TfrmText::ShowButtonFace(button);
  }
  visibleBox->setChecked(visible);
  // An invisible layer leaves nothing to change but whether it shows.
  for (QWidget* control : group->findChildren<QWidget*>())
    if (control != visibleBox && !qobject_cast<QLabel*>(control)) control->setEnabled(visible);
}

void TfrmMainEd::ShowTextProperties(TIELayer& layer) {
  TfrmText& panel = frmText();
  panel.E_Width2->setEnabled(true);
  panel.E_Height2->setEnabled(true);
  ShowPanelGroup(panel.grText, "EdMsgText", "EdMsgNewText", "EdMsgRemoveText",
                 {panel.UD_Left2, panel.UD_Top2, panel.UD_Width2, panel.UD_Height2});
  const TTextLayerProps p = ReadTextProps(layer.Description);
  panel.UD_Transp2->SetPosition(p.Transp);
  panel.UD_BorderW2->SetPosition(p.BorderW);
  panel.UD_FSize2->SetPosition(p.FSize);
  panel.UD_Angle2->SetPosition(p.Angle);
  panel.UD_Spacing2->SetPosition(p.Spacing);
  panel.CB_Fill2->setCurrentIndex(p.Fill);

  const std::pair<QPushButton*, TColor> colours[] = {{panel.BTN_BorderCol2, p.BorderColor},
                                                     {panel.BTN_FColor2, p.FColor},
                                                     {panel.BTN_StartCol2, p.GradColor1},
                                                     {panel.BTN_EndCol2, p.GradColor2}};
  const bool visible = p.Visible == 1, autoSize = p.AutoSize == 1;
  ShowGroupVisibility(panel.grText, panel.CHB_Visible2, colours, visible);
  if (visible) {
    panel.UD_Width2->setEnabled(!autoSize);
    panel.UD_Height2->setEnabled(!autoSize);
  }
  SetEditGrey(panel.E_Width2, autoSize);
  SetEditGrey(panel.E_Height2, autoSize);
  // A layer that follows its text can be moved, not resized.
  if (autoSize || !visible) IE1->SetMouseInteract(miMoveLayers);
  panel.CHB_AutoSize2->setChecked(autoSize);
  panel.CHB_Antialiasing2->setChecked(p.Antialiasing == 1);
  panel.E_Text2->setText(QString::fromStdString(UnescapeCommas(p.Txt)));
  QFont font(QString::fromStdString(p.FName));
  font.setWeight(Weight(p.FBold == 1));
  font.setItalic(p.FItalic == 1);
  font.setUnderline(p.FUnderline == 1);
  font.setStrikeOut(p.FStrikeout == 1);
  font.setPointSize(std::max(1, panel.UD_FSize2->Position()));
  panel.DialogFont = font;
}

void TfrmMainEd::ShowShapeProperties(TIELayer& layer) {
  TfrmText& panel = frmText();
  ShowPanelGroup(panel.grEllipse, "EdMsgRndRect", "EdMsgNewRndRect", "EdMsgRemoveRndRect",
                 {panel.UD_Left1, panel.UD_Top1, panel.UD_Width1, panel.UD_Height1});
  const TShapeLayerProps p = ReadShapeProps(layer.Description);
  panel.UD_Angle1->SetPosition(p.Angle);
  panel.UD_Transp1->SetPosition(p.Transp);
  panel.UD_BorderW1->SetPosition(p.BorderW);
  panel.UD_Radius1->SetPosition(p.Radius);
  panel.CB_Fill1->setCurrentIndex(std::clamp(p.FillType, 0, panel.CB_Fill1->count() - 1));
  const std::pair<QPushButton*, TColor> colours[] = {{panel.BTN_BackgrCol1, p.BackgrColor},
                                                     {panel.BTN_BorderCol1, p.BorderColor},
                                                     {panel.BTN_StartCol1, p.GradColor1},
                                                     {panel.BTN_EndCol1, p.GradColor2}};
  ShowGroupVisibility(panel.grEllipse, panel.CHB_Visible1, colours, p.Visible == 1);
}

void TfrmMainEd::PropertiesChanged(QObject* sender) {
  if (FFillingPanel || Text == nullptr) return;
  TfrmText& panel = *Text;
  // The arrows' maxima hold for these edits (and no minimum: an edit may be emptied).
  for (TUpDown* upDown : {panel.UD_Width2, panel.UD_Height2, panel.UD_Angle2, panel.UD_Transp2, panel.UD_Spacing2,
                          panel.UD_Width1, panel.UD_Height1, panel.UD_Angle1, panel.UD_Transp1, panel.UD_Radius1}) {
    if (sender != upDown->Associate) continue;
    const std::optional<int32_t> typed = EditNumber(upDown->Associate);
    if (typed && *typed > upDown->Max) {
      const QSignalBlocker blocker(upDown->Associate);
      upDown->Associate->setText(QString::number(upDown->Max));
    }
  }
  IE1->SetCurrentLayer(panel.LayerIndex);
  TIELayer* layer = IE1->GetCurrentLayer();
  if (layer == nullptr || IE1->GetLayersCurrent() != panel.LayerIndex) return;
  TPropertyChange change = TPropertyChange::None;
  if (layer->Description.starts_with(kTextKind)) {
    change = TextPropertyChanged(*layer, sender);
  } else if (layer->Description.starts_with(kRoundedRectangleKind)) {
    change = ShapePropertyChanged(*layer, sender);
  }
  switch (change) {
    case TPropertyChange::None:
      return;
    case TPropertyChange::Move:
      IE1->Update();
      break;
    case TPropertyChange::Size:
      if (FRepaintOnResize) RepaintLayer(panel.LayerIndex);
      break;
    case TPropertyChange::Render:
      RepaintLayer(panel.LayerIndex);
      ShowFollowedSize(*layer);
      break;
    case TPropertyChange::RenderAndShow:
      RepaintLayer(panel.LayerIndex);
      ShowProperties();
      break;
  }
  // The template of the next new text layer.
  if (layer->Description.starts_with(kTextKind)) Host.SetTxtInit(layer->Description);
}

void TfrmMainEd::ShowFollowedSize(const TIELayer& layer) {
  if (!layer.Description.starts_with(kTextKind) || ReadTextProps(layer.Description).AutoSize != 1) return;
  // Shown only: the size is written once the layer no longer follows its text.
  FFillingPanel = true;
  Text->UD_Width2->SetPosition(layer.GetWidth());
  Text->UD_Height2->SetPosition(layer.GetHeight());
  FFillingPanel = false;
}

TfrmMainEd::TPropertyChange TfrmMainEd::TextPropertyChanged(TIELayer& layer, QObject* sender) {
  TfrmText& panel = *Text;
  TTextLayerProps p = ReadTextProps(layer.Description);
  TPropertyChange after = TPropertyChange::Render;
  bool moved = false;
  if (PlaceOrSizeChanged(sender, {panel.E_Left2, panel.E_Top2, panel.E_Width2, panel.E_Height2}, layer, p, moved)) {
    after = moved ? TPropertyChange::Move : TPropertyChange::Size;
  } else if (sender == panel.E_Text2) {
    p.Txt = EscapeCommas(panel.E_Text2->text().toStdString());
  } else if (sender == panel.E_BorderW2) {
    p.BorderW = EditValue(panel.E_BorderW2, kUnreadableBorderWidth);
  } else if (sender == panel.E_Angle2) {
    p.Angle = EditValue(panel.E_Angle2, 0);
  } else if (sender == panel.BTN_BorderCol2) {
    p.BorderColor = TfrmText::ButtonColour(panel.BTN_BorderCol2);
  } else if (sender == panel.BTN_Font2) {
    const QFont& font = panel.DialogFont;
    p.FName = font.family().toStdString();
    p.FSize = panel.UD_FSize2->Position();
    p.FColor = TfrmText::ButtonColour(panel.BTN_FColor2);
    p.FBold = font.weight() >= QFont::Bold;
    p.FItalic = font.italic();
    p.FUnderline = font.underline();
    p.FStrikeout = font.strikeOut();
  } else if (sender == panel.E_FSize2) {
    p.FSize = EditValue(panel.E_FSize2, kUnreadableFontSize);
    panel.DialogFont.setPointSize(std::max(1, p.FSize));
  } else if (sender == panel.BTN_FColor2) {
    p.FColor = TfrmText::ButtonColour(panel.BTN_FColor2);
  } else if (sender == panel.E_Transp2) {
    p.Transp = EditValue(panel.E_Transp2, kUnreadableTransparency);
  } else if (sender == panel.CHB_AutoSize2) {
    p.AutoSize = panel.CHB_AutoSize2->isChecked();
    p.W = layer.GetWidth();
    p.H = layer.GetHeight();
    after = TPropertyChange::RenderAndShow;
  } else if (sender == panel.CB_Fill2) {
    p.Fill = panel.CB_Fill2->currentIndex();
  } else if (sender == panel.BTN_StartCol2) {
    p.GradColor1 = TfrmText::ButtonColour(panel.BTN_StartCol2);
  } else if (sender == panel.BTN_EndCol2) {
    p.GradColor2 = TfrmText::ButtonColour(panel.BTN_EndCol2);
  } else if (sender == panel.CHB_Antialiasing2) {
    p.Antialiasing = panel.CHB_Antialiasing2->isChecked();
  } else if (sender == panel.CHB_Visible2) {
    // The panel shows which controls an invisible layer leaves.
    p.Visible = panel.CHB_Visible2->isChecked();
    after = TPropertyChange::RenderAndShow;
  } else if (sender == panel.E_Spacing2) {
    p.Spacing = EditValue(panel.E_Spacing2, kUnreadableSpacing);
  } else {
    return TPropertyChange::None;
  }
  layer.Description = WriteTextDescriptor(p);
  return after;
}

TfrmMainEd::TPropertyChange TfrmMainEd::ShapePropertyChanged(TIELayer& layer, QObject* sender) {
  TfrmText& panel = *Text;
  TShapeLayerProps p = ReadShapeProps(layer.Description);
  TPropertyChange after = TPropertyChange::Render;
  bool moved = false;
  if (PlaceOrSizeChanged(sender, {panel.E_Left1, panel.E_Top1, panel.E_Width1, panel.E_Height1}, layer, p, moved)) {
    // A shape is drawn at its size: a new size renders it again, whatever the text layers do.
    if (moved) after = TPropertyChange::Move;
  } else if (sender == panel.E_Angle1) {
    p.Angle = EditValue(panel.E_Angle1, 0);
  } else if (sender == panel.E_Transp1) {
    p.Transp = EditValue(panel.E_Transp1, kUnreadableTransparency);
  } else if (sender == panel.BTN_BackgrCol1) {
    p.BackgrColor = TfrmText::ButtonColour(panel.BTN_BackgrCol1);
  } else if (sender == panel.BTN_BorderCol1) {
    p.BorderColor = TfrmText::ButtonColour(panel.BTN_BorderCol1);
  } else if (sender == panel.E_BorderW1) {
    p.BorderW = EditValue(panel.E_BorderW1, kUnreadableBorderWidth);
  } else if (sender == panel.CB_Fill1) {
    p.FillType = panel.CB_Fill1->currentIndex();
  } else if (sender == panel.BTN_StartCol1) {
    p.GradColor1 = TfrmText::ButtonColour(panel.BTN_StartCol1);
  } else if (sender == panel.BTN_EndCol1) {
    p.GradColor2 = TfrmText::ButtonColour(panel.BTN_EndCol1);
  } else if (sender == panel.E_Radius1) {
    p.Radius = EditValue(panel.E_Radius1, 0);
  } else if (sender == panel.CHB_Visible1) {
    p.Visible = panel.CHB_Visible1->isChecked();
    after = TPropertyChange::RenderAndShow;
  } else {
    return TPropertyChange::None;
  }
  layer.Description = WriteShapeDescriptor(p);
  return after;
}

// --- Merging ----------------------------------------------------------------------------------

bool TfrmMainEd::HasTextLayers() const { return IE1->LayersCount() > 1; }

void TfrmMainEd::ComposeTextLayers() {
  if (!HasTextLayers()) return;
  // The layers are scaled down through the zoom filter, which is put back as it was.
  const bool filterWasOn = RzStatus5->text().toStdString() == MsgText("MsgZoomON");
  SetStatus(true);
  IE1->Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  MergeLayersIntoPage();
  // The page keeps its kind. The conversions belong to the merge's one undo step and, like
  // the merge, take the whole page whatever is selected.
  if (PageColorClass == 1 || PageColorClass == 2) {
    const std::unique_ptr<TVavodIvProc> page = TVavodIvProc::CreateFromBitmap(&Image());
    if (PageColorClass == 1) {
      page->ConvertToBWThreshold(-1);
    } else {
      page->ConvertToGray();
    }
    page->ConvertTo24Bit();
    IE1->Update();
  }
  if (Text != nullptr) {
    Text->btnCompose->setEnabled(false);
    Text->btnRemove->setEnabled(false);
  }
  TVavodIvView::PixelGridZoomThreshold = kGridThreshold;
  IE1->PixelGrid = true;
  CheckZoom();
  SetStatus(filterWasOn);
  IE1ImageChange();
}

void TfrmMainEd::MergeLayersIntoPage() {
  IE1->SetCurrentLayer(0);
  TIEBitmap& page = *IE1->GetLayer(0)->GetBitmap();
  TIEBitmap merged;
  merged.Assign(&page);
  if (merged.GetPixelFormat() != ie24RGB) merged.ConvertToPixelFormat(ie24RGB);
  merged.RemoveAlphaChannel(true, IE1->GetBackground());
  const TResampleFilter filter = IE1->GetZoomFilter();
  for (int32_t i = 1; i < IE1->LayersCount(); ++i) {
    const TIELayer& layer = *IE1->GetLayer(i);
    TIEBitmap& image = *layer.GetBitmap();
    const int32_t w = layer.GetWidth(), h = layer.GetHeight();
    if (!layer.Visible || layer.IsMask || image.IsEmpty() || w <= 0 || h <= 0) continue;
    if (layer.GetRotate() == 0) {
      image.DrawToTIEBitmap(merged, nullptr, nullptr, layer.PosX, layer.PosY, w, h, 0, 0, image.GetWidth(),
                            image.GetHeight(), true, false, layer.Transparency, filter, layer.Operation);
      continue;
    }
    // A turned layer: scaled to its shown size with its transparency, then turned about its
    // centre onto the page as the view shows it.
    TIEBitmap upright(w, h, ie24RGB);
    if (upright.IsEmpty()) continue;
    image.StretchRectTo(upright, 0, 0, w, h, 0, 0, image.GetWidth(), image.GetHeight(), filter, 255);
    QImage target = IEBitmapToQImage(merged);
    {
      QPainter painter(&target);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.setOpacity(layer.Transparency / 255.0);
      const double cx = layer.PosX + layer.RotateCenterX * (w - 1), cy = layer.PosY + layer.RotateCenterY * (h - 1);
      painter.translate(cx, cy);
      painter.rotate(-layer.GetRotate());
      painter.translate(-cx, -cy);
      painter.drawImage(layer.PosX, layer.PosY, IEBitmapToQImageWithAlpha(upright));
    }
    const auto bytes = static_cast<size_t>(merged.GetWidth()) * 3;
    for (int32_t y = 0; y < merged.GetHeight(); ++y) std::memcpy(merged.GetScanline(y), target.constScanLine(y), bytes);
  }
  while (IE1->LayersCount() > 1) IE1->LayersRemove(IE1->LayersCount() - 1);
  page.Assign(&merged);
  IE1->Update();
}

// --- Undo of text layers ------------------------------------------------------------------------

void TfrmMainEd::ActivateTextTool() {
  QAction* text = Action("btnText");
  if (CurrentTool == text) FReturnTool = 0;
  for (QAction* tool : ToolButtons) tool->setChecked(false);
  text->setChecked(true);
  CurrentTool = text;
  IE1->Deselect();
  IE1->SetSelectionVisible(true);
  IE1->SetMouseInteract(miMoveLayers);
  SetToolCursor(QCursor(Qt::CrossCursor));
  IE1->SetCurrentLayer(IE1->LayersCount() - 1);
  ShowProperties();
}
