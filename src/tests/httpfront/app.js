var app=1;
