-- Start-up script of the demo data folder: runs once after the script system starts.
DemoStarted = true
