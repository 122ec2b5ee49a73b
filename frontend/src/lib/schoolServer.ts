// Reads JSON from the school server for the shell's background work, through the page-side server client
// (base address, bearer token and the online/offline announcements).
export { apiGetJson as schoolServerGet } from './serverClient.ts';
