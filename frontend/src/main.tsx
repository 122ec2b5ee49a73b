import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App.tsx';
import { installAiActivity } from './lib/aiActivity.ts';
import { takeLaunchToken, watchLaunchToken } from './lib/app.ts';
import { installErrorReporter } from './lib/errorReporter.ts';
import { startServerClient } from './lib/serverClient.ts';
// The icon font ships inside the bundle: the page may load nothing from outside hosts.
import '@flaticon/flaticon-uicons/css/regular/rounded.css';
import '@flaticon/flaticon-uicons/css/solid/rounded.css';

// First thing: the token leaves the address bar before anything can show or store the URL.
takeLaunchToken();
watchLaunchToken();
installErrorReporter();
installAiActivity();
// Before the first screen: requests to the built-in local server address go to the typed one.
startServerClient();

const root = document.getElementById('root');
if (root === null) throw new Error('#root is missing from index.html');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
