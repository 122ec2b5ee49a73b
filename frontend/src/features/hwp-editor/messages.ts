// The message types of the editor protocol, shared by the editor client and the program's editor page.
export const REQUEST_TYPE = 'rhwp-request';
export const RESPONSE_TYPE = 'rhwp-response';

/** The program's own origins on this port: it answers as 127.0.0.1 and as localhost. */
export function programOrigins(location: Pick<Location, 'protocol' | 'port' | 'origin'>): string[] {
  if (location.protocol !== 'http:') return [location.origin];
  return [`http://127.0.0.1:${location.port}`, `http://localhost:${location.port}`];
}
