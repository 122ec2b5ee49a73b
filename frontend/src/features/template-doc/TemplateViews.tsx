// The three views of the template documents screen: the library list, the block editor and the fill view.
import { useState, type DragEvent } from 'react';
import {
  FIELD_LOOKS, FIELD_TYPES, fieldLook, fieldsOfBody, fieldType, insertBlock, koreanDateTime, moveBlock, paletteBlock,
  previewParts, removeBlock, schemaCount, setValue, textBlock, textRows, updateBlock, valueOf, type Blank, type Block,
  type Edited, type TemplateField, type TemplateResult, type TemplateSummary,
} from './templateDoc.ts';
import { TPL } from './texts.ts';

const ROW_MIME = 'application/x-marovinta-row';
const TYPE_MIME = 'application/x-marovinta-field-type';

function FieldIcon({ type }: { type: string }) {
  const look = fieldLook(type);
  return <i className={look.icon} style={{ color: look.color }} aria-hidden="true" />;
}

// ---------------------------------------------------------------------------------------------------

export interface ListViewProps {
  school: boolean;
  loading: boolean;
  templates: TemplateSummary[];
  results: TemplateResult[];
  onEdit: (entry: TemplateSummary) => void;
  onWrite: (entry: TemplateSummary) => void;
  onDelete: (id: string) => void;
  onOpenInEditor: (entry: TemplateSummary) => void;
  onOpenResult: (result: TemplateResult) => void;
  onDeleteResult: (result: TemplateResult) => void;
}

export function ListView(props: ListViewProps) {
  const { school, loading, templates, results } = props;
  if (loading && templates.length === 0 && results.length === 0) {
    return <p className="tpl-empty">{TPL.loading}</p>;
  }
  if (templates.length === 0 && results.length === 0) {
    return (
      <div className="tpl-empty">
        <i className="fi fi-rr-file-edit" aria-hidden="true" />
        <strong>{TPL.emptyTitle}</strong>
        <span>{TPL.emptyHint}</span>
      </div>
    );
  }
  return (
    <>
      <section className="tpl-section" aria-labelledby="tpl-forms">
        <h2 id="tpl-forms">
          {TPL.formsSection} <span className="tpl-count">{templates.length}</span>
        </h2>
        {templates.length === 0 ? (
          <p className="tpl-note">{TPL.formsEmpty}</p>
        ) : (
          <ul className="tpl-cards" aria-label={TPL.formsSection}>
            {templates.map((entry) => (
              <li key={entry.id} className="tpl-card">
                <div className="tpl-card-head">
                  <strong className="tpl-card-title">{entry.title === '' ? TPL.untitled : entry.title}</strong>
                  {school && (
                    <span className={entry.schoolSynced ? 'tpl-badge is-synced' : 'tpl-badge'}>
                      {entry.schoolSynced ? TPL.synced : TPL.unsynced}
                    </span>
                  )}
                </div>
                <span className="tpl-card-meta">{TPL.fieldCount(schemaCount(entry), entry.version)}</span>
                {entry.sourceFilename !== '' && <span className="tpl-card-file">{entry.sourceFilename}</span>}
                <div className="tpl-card-actions">
                  <button type="button" onClick={() => { props.onEdit(entry); }}>{TPL.edit}</button>
                  <button type="button" className="primary" onClick={() => { props.onWrite(entry); }}>{TPL.write}</button>
                  <button type="button" className="tpl-danger" aria-label={`${entry.title} ${TPL.remove}`} title={TPL.remove} onClick={() => { props.onDelete(entry.id); }}>
                    <i className="fi fi-rr-trash" aria-hidden="true" />
                  </button>
                  <button type="button" className="tpl-wide" onClick={() => { props.onOpenInEditor(entry); }}>{TPL.openInEditor}</button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
      {results.length > 0 && (
        <section className="tpl-section" aria-labelledby="tpl-results">
          <h2 id="tpl-results">
            {TPL.resultsSection} <span className="tpl-count">{results.length}</span>
          </h2>
          <ul className="tpl-cards" aria-label={TPL.resultsSection}>
            {results.map((result) => (
              <li key={result.id} className="tpl-card">
                <div className="tpl-card-head">
                  <strong className="tpl-card-title">{result.title}</strong>
                  <span className="tpl-badge is-done">{TPL.resultBadge}</span>
                </div>
                <span className="tpl-card-meta">{koreanDateTime(result.createdAt)}</span>
                {result.sourceFilename !== '' && <span className="tpl-card-file">{result.sourceFilename}</span>}
                <div className="tpl-card-actions">
                  <button type="button" className="primary" onClick={() => { props.onOpenResult(result); }}>{TPL.openResult}</button>
                  <button type="button" className="tpl-danger" aria-label={`${result.title} ${TPL.remove}`} title={TPL.remove} onClick={() => { props.onDeleteResult(result); }}>
                    <i className="fi fi-rr-trash" aria-hidden="true" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

// ---------------------------------------------------------------------------------------------------

export interface EditorViewProps {
  edited: Edited;
  similar: TemplateSummary[];
  saving: boolean;
  onChange: (change: Partial<Edited>) => void;
  onSave: () => void;
  onFill: () => void;
  onOpenInEditor: () => void;
  onDeleteSimilar: (id: string) => void;
  onBack: () => void;
}

export function EditorView(props: EditorViewProps) {
  const { edited, similar, saving } = props;
  const blocks = edited.blocks;
  const [dragging, setDragging] = useState<string | null>(null);
  const setBlocks = (next: Block[]) => {
    props.onChange({ blocks: next });
  };

  function dropOn(event: DragEvent, before: string | null) {
    event.preventDefault();
    event.stopPropagation();
    const row = event.dataTransfer.getData(ROW_MIME);
    const type = event.dataTransfer.getData(TYPE_MIME);
    setDragging(null);
    if (row !== '') {
      setBlocks(moveBlock(blocks, row, before));
    } else if (type !== '') {
      const at = before === null ? undefined : blocks.findIndex((block) => block.key === before);
      setBlocks(insertBlock(blocks, paletteBlock(blocks, fieldType(type)), at));
    }
  }

  const allowDrop = (event: DragEvent) => {
    event.preventDefault();
  };

  return (
    <div className="tpl-editor">
      <div className="tpl-editor-main">
        <input
          className="tpl-title-input"
          aria-label={TPL.titleLabel}
          placeholder={TPL.titlePlaceholder}
          value={edited.title}
          onChange={(change) => { props.onChange({ title: change.target.value }); }}
        />
        <ol
          className="tpl-body"
          aria-label={TPL.bodyLabel}
          onDragOver={allowDrop}
          onDrop={(event) => { dropOn(event, null); }}
        >
          {blocks.length === 0 && <li className="tpl-note">{TPL.emptyBody}</li>}
          {blocks.map((block) => (
            <li
              key={block.key}
              className={dragging === block.key ? 'tpl-row is-dragging' : 'tpl-row'}
              onDragOver={allowDrop}
              onDrop={(event) => { dropOn(event, block.key); }}
            >
              <span
                className="tpl-grip"
                draggable
                title={TPL.dragRow}
                aria-hidden="true"
                onDragStart={(event) => {
                  event.dataTransfer.setData(ROW_MIME, block.key);
                  event.dataTransfer.effectAllowed = 'move';
                  setDragging(block.key);
                }}
                onDragEnd={() => { setDragging(null); }}
              >
                <i className="fi fi-rr-grip-lines" />
              </span>
              {block.kind === 'text' ? (
                <textarea
                  className="tpl-text"
                  rows={textRows(block.text)}
                  placeholder={TPL.textPlaceholder}
                  aria-label={TPL.textPlaceholder}
                  value={block.text}
                  onChange={(change) => { setBlocks(updateBlock(blocks, block.key, { text: change.target.value })); }}
                />
              ) : (
                <div className="tpl-field" style={{ borderColor: fieldLook(block.ftype).color }}>
                  <FieldIcon type={block.ftype} />
                  <input
                    aria-label={TPL.fieldNamePlaceholder}
                    placeholder={TPL.fieldNamePlaceholder}
                    value={block.label}
                    onChange={(change) => { setBlocks(updateBlock(blocks, block.key, { label: change.target.value })); }}
                  />
                  <select
                    aria-label={TPL.fieldTypeLabel}
                    value={block.ftype}
                    onChange={(change) => { setBlocks(updateBlock(blocks, block.key, { ftype: fieldType(change.target.value) })); }}
                  >
                    {FIELD_TYPES.map((type) => <option key={type} value={type}>{FIELD_LOOKS[type].label}</option>)}
                  </select>
                </div>
              )}
              <button type="button" className="tpl-row-remove" aria-label={TPL.removeRow} title={TPL.removeRow} onClick={() => { setBlocks(removeBlock(blocks, block.key)); }}>
                ✕
              </button>
            </li>
          ))}
        </ol>
        <button type="button" className="tpl-add-row" onClick={() => { setBlocks([...blocks, textBlock()]); }}>
          <i className="fi fi-rr-plus" aria-hidden="true" />
          {TPL.addTextRow}
        </button>
        {edited.pages.length > 0 && (
          <section className="tpl-pages" aria-labelledby="tpl-pages-title">
            <h3 id="tpl-pages-title">{TPL.preview}</h3>
            {edited.pages.map((page, index) => (
              <img key={index} src={`data:image/png;base64,${page}`} alt={TPL.previewPage(index + 1)} />
            ))}
          </section>
        )}
        {similar.length > 0 && (
          <section className="tpl-similar" aria-labelledby="tpl-similar-title">
            <h3 id="tpl-similar-title">{TPL.similarTitle}</h3>
            <p className="tpl-note">{TPL.similarHint}</p>
            <ul>
              {similar.map((entry) => (
                <li key={entry.id}>
                  <span>{entry.title === '' ? TPL.untitled : entry.title}{TPL.similarVersion(entry.version)}</span>
                  <button type="button" className="tpl-danger" onClick={() => { props.onDeleteSimilar(entry.id); }}>{TPL.remove}</button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <div className="tpl-actions">
          <button type="button" onClick={props.onBack}>
            <i className="fi fi-rr-arrow-left" aria-hidden="true" />
            {TPL.backToList}
          </button>
          <button type="button" onClick={props.onOpenInEditor}>{TPL.editInEditor}</button>
          {edited.id !== null && <button type="button" onClick={props.onFill}>{TPL.writeWithThis}</button>}
          <button type="button" className="primary" disabled={saving} onClick={props.onSave}>
            <i className="fi fi-rr-disk" aria-hidden="true" />
            {saving ? TPL.saving : TPL.save}
          </button>
        </div>
      </div>
      <aside className="tpl-palette" aria-labelledby="tpl-palette-title">
        <h3 id="tpl-palette-title">{TPL.palette}</h3>
        <p className="tpl-note">{TPL.paletteHint}</p>
        {FIELD_TYPES.map((type) => {
          const look = FIELD_LOOKS[type];
          return (
            <button
              key={type}
              type="button"
              draggable
              className="tpl-palette-item"
              style={{ borderColor: look.color }}
              onDragStart={(event) => {
                event.dataTransfer.setData(TYPE_MIME, type);
                event.dataTransfer.effectAllowed = 'copy';
              }}
              onClick={() => { setBlocks([...blocks, paletteBlock(blocks, type)]); }}
            >
              <FieldIcon type={type} />
              <span className="tpl-palette-label">{look.label}</span>
              <span className="tpl-palette-sample">{look.sample}</span>
            </button>
          );
        })}
      </aside>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------------

export interface FillViewProps {
  edited: Edited;
  blanks: Blank[];
  aiBusy: boolean;
  onBlanks: (blanks: Blank[]) => void;
  onAiFill: () => void;
  onDownload: () => void;
  onBack: () => void;
}

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
const NUMBER = /^-?\d+(\.\d+)?$/;

/**
 * The input of one blank. A date or number input cannot show text such as "2026년 6월 12일" or "3명" (the
 * model may write either), so such a value is shown in a text input rather than hidden in an empty one.
 */
function BlankInput({ field, value, onValue }: { field: TemplateField; value: string; onValue: (value: string) => void }) {
  const id = `tpl-blank-${String(field.order)}`;
  const common = { id, value, onChange: (change: { target: { value: string } }) => { onValue(change.target.value); } };
  let input;
  if (field.type === 'longtext') input = <textarea rows={4} {...common} />;
  else if (field.type === 'number' && (value === '' || NUMBER.test(value))) input = <input type="number" {...common} />;
  else if (field.type === 'date' && (value === '' || ISO_DATE.test(value))) input = <input type="date" {...common} />;
  else input = <input type="text" {...common} />;
  const look = fieldLook(field.type);
  return (
    <div className="tpl-blank">
      <label htmlFor={id}>
        <FieldIcon type={field.type} />
        <span style={{ color: look.color }}>{field.label}</span>
        <span className="tpl-blank-type"> · {look.label}</span>
      </label>
      {input}
    </div>
  );
}

export function FillView(props: FillViewProps) {
  const { edited, blanks, aiBusy } = props;
  const fields = fieldsOfBody(edited.blocks);
  const parts = previewParts(edited.blocks, blanks);
  return (
    <div className="tpl-fill">
      <h2 className="tpl-fill-title">{TPL.fillTitle(edited.title === '' ? TPL.untitled : edited.title)}</h2>
      <p className="tpl-warning" role="note">{TPL.aiWarning}</p>
      <div className="tpl-fill-columns">
        <section className="tpl-fill-values" aria-labelledby="tpl-values-title">
          <h3 id="tpl-values-title">{TPL.valuesHeading}</h3>
          {fields.length === 0 ? (
            <p className="tpl-note">{TPL.noFields}</p>
          ) : (
            fields.map((field) => (
              <BlankInput
                key={field.label}
                field={field}
                value={valueOf(blanks, field.label)}
                onValue={(value) => { props.onBlanks(setValue(blanks, field.label, value)); }}
              />
            ))
          )}
        </section>
        <section className="tpl-fill-preview" aria-labelledby="tpl-preview-title">
          <h3 id="tpl-preview-title">{TPL.livePreview}</h3>
          {/* Generated values are shown as plain text: nothing the model writes becomes markup. */}
          <div className="tpl-preview-body" data-testid="template-preview">
            {parts.map((part, index) => {
              const previous = index > 0 ? edited.blocks[index - 1] : undefined;
              const newLine = part.kind === 'text' && previous?.kind === 'text';
              return (
                <span key={index}>
                  {newLine && <br />}
                  {part.kind === 'text' ? (
                    part.text
                  ) : (
                    <mark className={part.kind === 'empty' ? 'tpl-mark is-empty' : 'tpl-mark'}>{part.text}</mark>
                  )}
                </span>
              );
            })}
          </div>
          <p className="tpl-note">{TPL.previewNote}</p>
        </section>
      </div>
      <div className="tpl-actions">
        <button type="button" onClick={props.onBack}>
          <i className="fi fi-rr-arrow-left" aria-hidden="true" />
          {TPL.backToEditor}
        </button>
        <button type="button" disabled={aiBusy || fields.length === 0} onClick={props.onAiFill}>
          <i className="fi fi-rr-sparkles" aria-hidden="true" />
          {aiBusy ? TPL.aiFilling : TPL.aiFill}
        </button>
        <button type="button" className="primary" onClick={props.onDownload}>
          <i className="fi fi-rr-download" aria-hidden="true" />
          {TPL.download}
        </button>
      </div>
    </div>
  );
}

