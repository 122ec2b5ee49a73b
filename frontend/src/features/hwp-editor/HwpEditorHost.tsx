import type { TemplateField } from './templateTypes';

export interface HwpEditorHostProps {
  open: boolean;
  title: string;
  /** The document to show, as Base64; without one the editor opens empty. */
  documentBase64?: string;
  fileName: string;
  fields: TemplateField[];
  /** The template's kept source file; AI filling needs it and at least one field. */
  sourcePath?: string;
  /** The template's body as text, given to the model as the document's structure. */
  documentText?: string;
  onClose: () => void;
}

export function HwpEditorHost({ open, title, onClose }: HwpEditorHostProps) {
  if (!open) return null;
  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-label={title}>
        <button type="button" onClick={onClose}>
          닫기
        </button>
      </div>
    </div>
  );
}
